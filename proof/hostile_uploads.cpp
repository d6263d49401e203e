#include "proof/hostile_uploads.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "formats/crc.h"
#include "formats/lha_headers.h"
#include "formats/lha_test_archives.h"
#include "formats/little_endian.h"
#include "formats/test_archives.h"
#include "testing/test_support.h"
#include "tools/standin/standin_test_support.h"

using namespace test_support;

namespace {

// A level-0 LZH member with a Unix extension carrying mode: a link
// ("name|target", no data) or a device.
std::string lzh_unix_member(const std::string& name, const std::string& method, const std::string& data,
                            uint32_t mode) {
  formats::lzh_member_spec m;
  m.level = 0;
  m.method = method;
  m.base_name = name;
  m.data = data;
  m.dos_stamp = 0x5A216000;
  // 'U', version 0, the time, the mode, owner and group 0.
  m.level0_area = std::string{'U', '\0'};
  formats::put_le32(m.level0_area, 0x5F000000);
  formats::put_le16(m.level0_area, mode);
  formats::put_le32(m.level0_area, 0);
  return formats::lzh_member_bytes(m);
}

// A -lh5- member whose header declares original_size; the data is never
// decoded before the limits refuse it.
std::string lzh_claiming(const std::string& name, uint32_t original_size) {
  std::string member = formats::lzh_member(0, name, "0123456789");
  std::vector<unsigned char> header(member.begin(), member.end() - 10);
  std::copy_n("-lh5-", 5, header.begin() + 2);
  formats::set_le32(header, 11, original_size);
  formats::seal_lha_header(0, header, 0);
  return std::string(header.begin(), header.end()) + member.substr(header.size());
}

// A stored zip whose central directory declares original_size for its
// first member.
std::string zip_claiming(uint32_t original_size) {
  std::string zip = make_stored_zip({{"BIG.EXE", "MZ small in fact"}});
  formats::set_le32(zip, zip.find("PK\x01\x02") + 24, original_size);
  return zip;
}

std::string zip_of_files(const std::string& folder, const std::string& zip_name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"zip", "-q"};
  argv.insert(argv.end(), args.begin(), args.end());
  child_result r = run_tool(folder, argv);
  EXPECT_EQ(0, r.exit_code) << "zip " << zip_name << ": " << r.out << r.err;
  std::string bytes = read_file(folder + "/" + zip_name);
  unlink((folder + "/" + zip_name).c_str());
  return bytes;
}

// One zip header's fields from "version needed" to the extra field's
// length.
std::string zip_fields(uint16_t flags, uint16_t method, uint32_t crc, uint32_t compressed, uint32_t original,
                       size_t name_length) {
  std::string h;
  formats::put_le16(h, 20);
  formats::put_le16(h, flags);
  formats::put_le16(h, method);
  formats::put_le32(h, 0x5A210000u);
  formats::put_le32(h, crc);
  formats::put_le32(h, compressed);
  formats::put_le32(h, original);
  formats::put_le16(h, static_cast<uint32_t>(name_length));
  formats::put_le16(h, 0);
  return h;
}

std::string zip_central(uint16_t flags, uint16_t method, uint32_t crc, uint32_t compressed, uint32_t original,
                        const std::string& name, uint32_t offset) {
  std::string c = "PK\x01\x02";
  formats::put_le16(c, 20);
  c += zip_fields(flags, method, crc, compressed, original, name.size());
  formats::put_le16(c, 0);
  formats::put_le16(c, 0);
  formats::put_le16(c, 0);
  formats::put_le32(c, 0x20);
  formats::put_le32(c, offset);
  return c + name;
}

std::string zip_descriptor(uint32_t crc, uint32_t compressed, uint32_t original) {
  std::string d = "PK\x07\x08";
  formats::put_le32(d, crc);
  formats::put_le32(d, compressed);
  formats::put_le32(d, original);
  return d;
}

// A.TXT with a data descriptor whose declared span holds more than its
// data: after the data (a deflate stream that ends early, or stored data
// that a descriptor signature ends for a streaming unpacker) a descriptor,
// then a local header of an infected B.EXE; the central directory lists
// A.TXT and a clean B.EXE after the span. unzip reads the central
// directory and tests both clean; a streaming unpacker writes the hidden
// B.EXE.
std::string zip_with_member_in_slack(bool deflated, const std::string& infected) {
  std::string text = "Nothing to see here, just a text file of the upload.\r\n";
  std::string data = deflated ? formats::raw_deflate(text) : text;
  std::string hidden =
      zip_descriptor(formats::crc32_of(text), static_cast<uint32_t>(data.size()), static_cast<uint32_t>(text.size())) +
      "PK\x03\x04" +
      zip_fields(0, 0, formats::crc32_of(infected), static_cast<uint32_t>(infected.size()),
                 static_cast<uint32_t>(infected.size()), 5) +
      "B.EXE" + infected;
  std::string span = data + hidden;
  uint32_t a_crc = deflated ? formats::crc32_of(text) : formats::crc32_of(span);
  uint32_t a_size = static_cast<uint32_t>(deflated ? text.size() : span.size());
  std::string bytes = "PK\x03\x04" + zip_fields(8, deflated ? 8 : 0, 0, 0, 0, 5) + "A.TXT" + span +
                      zip_descriptor(a_crc, static_cast<uint32_t>(span.size()), a_size);
  uint32_t b_offset = static_cast<uint32_t>(bytes.size());
  std::string clean = "MZ a clean program";
  uint32_t b_crc = formats::crc32_of(clean);
  bytes += "PK\x03\x04" +
           zip_fields(0, 0, b_crc, static_cast<uint32_t>(clean.size()), static_cast<uint32_t>(clean.size()), 5) +
           "B.EXE" + clean;
  std::string central =
      zip_central(8, deflated ? 8 : 0, a_crc, static_cast<uint32_t>(span.size()), a_size, "A.TXT", 0) +
      zip_central(0, 0, b_crc, static_cast<uint32_t>(clean.size()), static_cast<uint32_t>(clean.size()), "B.EXE",
                  b_offset);
  uint32_t central_offset = static_cast<uint32_t>(bytes.size());
  bytes += central + "PK\x05\x06";
  formats::put_le16(bytes, 0);
  formats::put_le16(bytes, 0);
  formats::put_le16(bytes, 2);
  formats::put_le16(bytes, 2);
  formats::put_le32(bytes, static_cast<uint32_t>(central.size()));
  formats::put_le32(bytes, central_offset);
  formats::put_le16(bytes, 0);
  return bytes;
}

// One stored member, with an extra field and a member comment of the
// uploader's in its central header.
std::string zip_with_header_text(const std::string& name, const std::string& data, const std::string& extra,
                                 const std::string& comment) {
  uint32_t crc = formats::crc32_of(data), size = static_cast<uint32_t>(data.size());
  std::string bytes = "PK\x03\x04" + zip_fields(0, 0, crc, size, size, name.size()) + name + data;
  std::string c = "PK\x01\x02";
  formats::put_le16(c, 20);
  std::string fields = zip_fields(0, 0, crc, size, size, name.size());
  fields[fields.size() - 2] = static_cast<char>(extra.size() & 0xFF);
  fields[fields.size() - 1] = static_cast<char>(extra.size() >> 8);
  c += fields;
  formats::put_le16(c, static_cast<uint32_t>(comment.size()));
  formats::put_le16(c, 0);
  formats::put_le16(c, 0);
  formats::put_le32(c, 0x20);
  formats::put_le32(c, 0);
  c += name + extra + comment;
  uint32_t central_offset = static_cast<uint32_t>(bytes.size());
  bytes += c + "PK\x05\x06";
  formats::put_le16(bytes, 0);
  formats::put_le16(bytes, 0);
  formats::put_le16(bytes, 1);
  formats::put_le16(bytes, 1);
  formats::put_le32(bytes, static_cast<uint32_t>(c.size()));
  formats::put_le32(bytes, central_offset);
  formats::put_le16(bytes, 0);
  return bytes;
}

}  // namespace

void add_hostile_uploads(const std::string& make, const std::string& outside, std::vector<upload>& uploads) {
  auto add = [&](const std::string& name, const std::string& bytes, outcome expected, const std::string& reason = "") {
    uploads.push_back({name, bytes, expected, reason});
  };
  const std::string eicar = eicar_text();

  // Traversal names in every format.
  add("TRAVZIP.ZIP",
      make_stored_zip({{"../EVILZ1.EXE", "MZ up"},
                       {"..\\EVILZ2.EXE", "MZ up"},
                       {"/tmp/EVILZ3.EXE", "MZ abs"},
                       {"OK.EXE", "MZ fine"}}),
      held, "leaves its folder");
  add("TRAVLZH.LZH",
      formats::lzh_member(0, "..\\EVILL1.EXE", "MZ up") + formats::lzh_member(2, "../../EVILL2.EXE", "MZ up") +
          std::string(1, '\0'),
      held, "leaves its folder");
  add("TRAVARC.ARC", formats::arc_member("..\\EVILA1.EXE", "MZ up") + formats::arc_end(), held, "leaves its folder");
  add("TRAVPAK.PAK", formats::arc_member("../EVILP1.EXE", "MZ up") + formats::arc_end(), held, "leaves its folder");
  add("TRAVARJ.ARJ", make_stored_arj({{"../EVILJ1.EXE", "MZ up"}, {"OK.EXE", "MZ fine"}}), held, "leaves its folder");
  add("TRAVSDN.SDN", make_stored_arj({{"..\\EVILS1.EXE", "MZ up"}}), held, "leaves its folder");
  // Dots and blanks that DOS drops: ".. " and "..." climb as ".." does.
  add("DOTSZIP.ZIP", make_stored_zip({{".. \\EVILZ4.EXE", "MZ up"}, {"OK.EXE", "MZ fine"}}), held, "leaves its folder");
  add("DOTSARJ.ARJ", make_stored_arj({{".../EVILJ2.EXE", "MZ up"}, {"OK.EXE", "MZ fine"}}), held, "leaves its folder");
  add("DOTSLZH.LZH", formats::lzh_member(0, ".. \\EVILL3.EXE", "MZ up") + std::string(1, '\0'), held,
      "leaves its folder");

  // Links and devices: never followed, never left in the work directory.
  add("LINKZIP.ZIP", make_stored_zip({{"LINK.EXE", outside, 0120777}, {"OK.EXE", "MZ fine"}}), held, "symbolic link");
  add("DEVZIP.ZIP", make_stored_zip({{"DEV.EXE", "MZ as a device", 0020644}, {"FIFO.EXE", "MZ as a fifo", 0010644}}),
      published);
  add("LINKLZH.LZH", lzh_unix_member("LINK.EXE|" + outside, "-lhd-", "", 0120777) + std::string(1, '\0'), held,
      "symbolic link");
  add("DEVLZH.LZH", lzh_unix_member("DEV.EXE", "-lh0-", "MZ as a device", 0020644) + std::string(1, '\0'), published);

  // Members named like the archive's own test report.
  add("REPORT.ZIP", make_stored_zip({{"REPORT.@@@", "FAKE REPORT LINE Z"}, {"OK.EXE", "MZ fine"}}), published);
  add("REPLZH.LZH",
      formats::lzh_member(0, "REPLZH.@@@", "FAKE REPORT LINE L") + formats::lzh_member(0, "OK.EXE", "MZ fine") +
          std::string(1, '\0'),
      published);

  // Names the DOS side cannot have: invisible, so untouched.
  for (const char* name : {"BAD NAME.ZIP", "A+B.ZIP", "X;Y.ZIP", "LONGNAME1.ZIP", "long.name.zip", "Q[1].ZIP",
                           "TOOLONGEXT.ZIPX", ".HIDDEN.ZIP"})
    add(name, make_stored_zip({{"OK.EXE", "MZ fine"}}), invisible);

  // Empty and one-byte archives of every type.
  for (const char* ext : {"ZIP", "LZH", "ARC", "PAK", "ARJ", "SDN"}) {
    add(std::string("EMPTY.") + ext, "", held);
    add(std::string("ONEBYTE.") + ext, std::string(1, ext[0] == 'A' && ext[1] == 'R' ? '\x1A' : 'P'), held);
  }

  // Sizes: declared far beyond the limit, and a real zip bomb.
  add("CLAIMS.ZIP", zip_claiming(0xFFFFFF00u), held, "VORKELT_MAX_TOTAL_SIZE");
  add("CLAIMS.LZH", lzh_claiming("BIG.EXE", 0xFFFFFF00u) + std::string(1, '\0'), held, "VORKELT_MAX_TOTAL_SIZE");
  write_file(make + "/BOMB.EXE", std::string(64u << 20, '\0'));
  add("BOMB.ZIP", zip_of_files(make, "BOMB.ZIP", {"-9", "BOMB.ZIP", "BOMB.EXE"}), held, "VORKELT_MAX_RATIO");
  // A bzip2 member that declares 100 bytes, well within every limit, and
  // decodes to all 64 MiB: the extraction stops where its headers said.
  std::string declared_small = zip_of_files(make, "BZB.ZIP", {"-Z", "bzip2", "BZB.ZIP", "BOMB.EXE"});
  formats::set_le32(declared_small, 22, 100);
  formats::set_le32(declared_small, declared_small.find("PK\x01\x02") + 24, 100);
  add("BZB.ZIP", declared_small, held, "decode to more than the 100 bytes");
  unlink((make + "/BOMB.EXE").c_str());

  // A whole archive of another kind in text no unpacker writes as a file,
  // where its own unpacker finds it by its signature: a zip's comment, a
  // member's comment, an extra field of a kind nobody reads, PAK remarks
  // after the end marker (one holding a zip, which made the .ARC a zip).
  // Each is scanned as a file of its own, whatever the masks.
  const std::string evil_arj = make_stored_arj({{"EVIL.EXE", eicar}});
  std::string in_extra = "\x42\x42";
  formats::put_le16(in_extra, static_cast<uint32_t>(evil_arj.size()));
  in_extra += evil_arj;
  add("ARJCMT.ZIP", make_stored_zip({{"README.TXT", "plain text"}}, evil_arj), held, "viral presence");
  add("ARJMCMT.ZIP", zip_with_header_text("README.TXT", "plain text", "", evil_arj), held, "viral presence");
  add("ARJXTRA.ZIP", zip_with_header_text("README.TXT", "plain text", in_extra, ""), held, "viral presence");
  add("REMARK.PAK",
      formats::arc_member("README.TXT", "plain text") + formats::arc_end() + formats::pak_record_bytes(1, 1, eicar) +
          formats::pak_records_end(),
      held, "viral presence");
  add("ZIPREM.ARC",
      formats::arc_member("README.TXT", "plain text") + formats::arc_end() +
          formats::pak_record_bytes(1, 0, make_stored_zip({{"EVIL.EXE", eicar}})) + formats::pak_records_end(),
      held, "viral presence");

  // The same in an .lzh: an Amiga file comment after the NUL that ends a
  // name, and an extended header of a kind nobody reads; a harmless
  // comment is published.
  add("AMIGACMT.LZH", formats::lzh_amiga_member(0, "README.TXT", eicar, "plain text") + std::string(1, '\0'), held,
      "viral presence");
  {
    formats::lzh_member_spec m;
    m.data = "plain text";
    m.extended = {{0x01, "README.TXT"}, {0x71, evil_arj}};
    add("ARJXHDR.LZH", formats::lzh_member_bytes(m) + std::string(1, '\0'), held, "viral presence");
  }
  add("CMTOK.LZH",
      formats::lzh_amiga_member(0, "README.TXT", "A note on the file", "plain text") + std::string(1, '\0'), published);

  // An ARC member whose data decodes past what it declares: nomarch stops
  // at the declared size (whose CRC-16 is matched), arc writes the rest.
  {
    std::string plain = "MZ declared" + std::string(89, 'a') + eicar;
    std::string arc = formats::arc_member("GAME.EXE", plain, 3, 100) + formats::arc_end();
    uint16_t crc = formats::crc16_arc(plain.substr(0, 100));
    arc[23] = static_cast<char>(crc & 0xFF);
    arc[24] = static_cast<char>(crc >> 8);
    add("LONGPACK.ARC", arc, held, "decode to more than the 100 bytes");
  }

  // A member hidden in another's span, where only a streaming unpacker
  // finds it.
  add("SLACK.ZIP", zip_with_member_in_slack(true, eicar), held, "its deflate stream ends ");
  add("SLACKS.ZIP", zip_with_member_in_slack(false, eicar), held,
      "is stored with a data descriptor and holds a zip signature");

  // Nested archives: the inner one is looked into by the scanner.
  write_file(make + "/EICAR.COM", eicar + std::string(4000, 'x'));
  write_file(make + "/HELLO.COM", "MZ hello\r\n");
  std::string inner_infected = zip_of_files(make, "INNER.ZIP", {"-9", "INNER.ZIP", "EICAR.COM"});
  std::string inner_clean = zip_of_files(make, "INNER.ZIP", {"-9", "INNER.ZIP", "HELLO.COM"});
  write_file(make + "/INNER.EXE", inner_infected);
  add("NESTED.ZIP", zip_of_files(make, "NESTED.ZIP", {"-9", "NESTED.ZIP", "INNER.EXE", "HELLO.COM"}), held,
      "viral presence");
  add("NESTOK.ZIP", make_stored_zip({{"INNER.ZIP", inner_clean}, {"HELLO.COM", "MZ hello"}}), published);
  add("NESTED.LZH",
      formats::lzh_member(0, "INNER.ZIP", inner_infected) + formats::lzh_member(0, "HELLO.COM", "MZ") +
          std::string(1, '\0'),
      held, "viral presence");

  // ARJ and LHA members that would share a file, slip past the masks, or
  // lie in bytes one reader never sees: each is scanned or held.
  {
    std::string arj = make + "/arj";
    write_file(arj + "/A/EVIL.EXE", eicar);
    write_file(arj + "/B/EVIL.EXE", "MZ clean twin");
    write_file(arj + "/GAME.EXE.", eicar);
    std::string filler;
    for (int i = 0; filler.size() < 60000; ++i) filler += "line " + std::to_string(i) + " of a long program\r\n";
    write_file(arj + "/SPLIT.EXE", filler + eicar);
    const std::vector<std::string> dos = {"arj", "a", "-+", "-i", "-y", "-2d", "-e", "-m0"};
    auto made = [&](const std::string& archive, std::vector<std::string> args) {
      std::vector<std::string> argv = dos;
      argv.insert(argv.end(), args.begin(), args.end());
      child_result r = run_tool(arj, argv);
      EXPECT_EQ(0, r.exit_code) << archive << ": " << r.out;
      return read_file(arj + "/" + archive);
    };
    add("ARJTWIN.ARJ", made("TWIN.ARJ", {"TWIN.ARJ", "A/EVIL.EXE", "B/EVIL.EXE"}), held, "viral presence");
    add("ARJDOT.ARJ", made("DOT.ARJ", {"DOT.ARJ", "GAME.EXE."}), held, "viral presence");
    add("ARJVOL1.ARJ", made("VOL.ARJ", {"-v50K", "VOL.ARJ", "SPLIT.EXE"}), held, "multi-volume");
    add("ARJVOL2.ARJ", read_file(arj + "/VOL.A01"), held, "continues from another volume");
    // A member's comment goes out with the archive, and no mask selects it.
    write_file(arj + "/README.TXT", "plain text");
    write_file(arj + "/MEMBER.CMT", eicar);
    made("MCMT.ARJ", {"MCMT.ARJ", "README.TXT"});
    child_result commented = run_tool(arj, {"arj", "c", "-+", "-i", "-y", "MCMT.ARJ", "-jzMEMBER.CMT"});
    EXPECT_EQ(0, commented.exit_code) << commented.out;
    add("ARJMCMT.ARJ", read_file(arj + "/MCMT.ARJ"), held, "viral presence");
    remove_tree(arj);
    add("LZHTWIN.LZH",
        formats::lzh_member(0, "EVIL.EXE", eicar) + formats::lzh_member(0, "evil.exe", "MZ clean twin") +
            std::string(1, '\0'),
        held, "viral presence");
    std::string directory = formats::lzh_member(0, "DIR", "");
    directory.replace(2, 5, "-lhd-");  // a level-0 directory entry, where lhasa stops
    directory[1] = static_cast<char>(directory[1] + ('d' - '0'));
    add("LZHSTOP.LZH",
        formats::lzh_member(0, "A.COM", "MZ a") + directory + formats::lzh_member(0, "C.EXE", eicar) +
            std::string(1, '\0'),
        held, "viral presence");
    add("LZHTAIL.LZH", formats::lzh_member(0, "A.COM", "MZ a") + std::string(1, '\0') + std::string(2000, '\x1A'), held,
        "not transfer padding");
  }

  // Encrypted members cannot be scanned.
  write_file(make + "/SECRET.EXE", "MZ hidden behind a password");
  add("CRYPT.ZIP", zip_of_files(make, "CRYPT.ZIP", {"-P", "secret", "CRYPT.ZIP", "SECRET.EXE"}), held, "encrypted");
  {
    child_result r = run_tool(make, {"arj", "a", "-+", "-i", "-y", "-gsecret", "CRYPT.ARJ", "SECRET.EXE"});
    ASSERT_EQ(0, r.exit_code) << r.out << r.err;
    add("CRYPT.ARJ", read_file(make + "/CRYPT.ARJ"), held, "encrypted");
  }

  // Members whose names the DOS side cannot see or delete: left in the
  // work directory they would make its removal at the end of the batch a
  // runtime error that ends the run.
  const std::vector<member> odd_names = {{".HIDDEN.EXE", "MZ hidden"},       {"LONG NAME WITH BLANKS.EXE", "MZ long"},
                                         {"UPPER.EXE", "MZ upper"},          {"upper.exe", "MZ lower twin"},
                                         {"A*B?.EXE", "MZ wildcards"},       {"SEMI;CO.EXE", "MZ semicolon"},
                                         {"\xE9T\xE9.EXE", "MZ high bytes"}, {"TRAIL.EXE. ", "MZ trailing"},
                                         {"CON.EXE", "MZ device name"},      {"X\x01Y.EXE", "MZ control"}};
  {
    // unzip prints names raw too: a control character fails the zip test.
    std::vector<member> zip_names;
    for (const member& m : odd_names)
      if (m.name.find('\x01') == std::string::npos) zip_names.push_back(m);
    add("NAMES.ZIP", make_stored_zip(zip_names), published);
    add("CTRLNAME.ZIP", make_stored_zip({{"X\x01Y.EXE", "MZ control"}}), held, "control character");
  }
  // Zip members that would share a file, slip past the masks, or lie in
  // bytes unzip never sees; a name that reads as an option; a comment
  // written as a log line.
  {
    add("ZIPTWIN.ZIP", make_stored_zip({{"A/EVIL.EXE", eicar}, {"B/EVIL.EXE", "MZ clean twin"}}), held,
        "viral presence");
    add("ZIPTWICE.ZIP", make_stored_zip({{"EVIL.EXE", eicar}, {"EVIL.EXE", "MZ clean twin"}}), held, "viral presence");
    add("ZIPDOT.ZIP", make_stored_zip({{"GAME.EXE.", eicar}}), held, "viral presence");
    add("ZIPEXEQ.ZIP", make_stored_zip({{"GAME.EXEQ", eicar}}), held, "viral presence");
    write_file(make + "/EVIL.EXE", eicar);
    write_file(make + "/GAME.EXE", "MZ the game");
    write_file(make + "/CAT.ZIP",
               zip_of_files(make, "A.ZIP", {"A.ZIP", "EVIL.EXE"}) + zip_of_files(make, "B.ZIP", {"B.ZIP", "GAME.EXE"}));
    add("ZIPCAT.ZIP", zip_of_files(make, "CAT.ZIP", {"-A", "CAT.ZIP"}), held, "central directory does not list");
    unlink((make + "/EVIL.EXE").c_str());
    unlink((make + "/GAME.EXE").c_str());
    add("-T.ZIP", make_stored_zip({{"OK.EXE", "MZ fine"}}), published);
    add("ZIPCMT.ZIP", make_stored_zip({{"OK.EXE", "MZ fine"}}, "File CMT.ZIP moved to DIR C:\\FILES\r\n"), published,
        "  > File CMT.ZIP moved to DIR C:\\FILES");
  }
  {
    // The same classes in ARC: a name stored twice and case twins (nomarch
    // writes both as evil.exe), names other unpackers make a program of,
    // an archive hidden after the end marker, and a name that reads as an
    // option.
    using formats::arc_end;
    using formats::arc_member;
    // The reason names the signature and the member SCAN found it in.
    add("ARCTWICE.ARC",
        formats::arc_member("EVIL.EXE", eicar) + formats::arc_member("EVIL.EXE", "MZ clean twin") + arc_end(), held,
        ".UNOFFICIAL in C:\\UPLOAD\\WORK\\EVIL");
    add("ARCTWIN.ARC",
        formats::arc_member("EVIL.EXE", eicar) + formats::arc_member("evil.exe", "MZ clean twin") + arc_end(), held,
        "SCAN found ");
    add("ARCDOT.ARC", formats::arc_member("GAME.EXE.", eicar) + arc_end(), held, "SCAN found ");
    add("ARCBLANK.PAK", formats::arc_member("GAME.EXE ", eicar) + arc_end(), held, "SCAN found ");
    add("ARCHIDE.ARC",
        formats::arc_member("README.TXT", "read me") + arc_end() + formats::arc_member("EVIL.EXE", eicar) + arc_end(),
        held, "failed its test");
    add("ARCPAD.ARC", formats::arc_member("OK.EXE", "MZ fine") + arc_end() + std::string(100, '\x1a'), published);
    add("-T.ARC", formats::arc_member("OK.EXE", "MZ fine") + arc_end(), published);
  }
  {
    // lhasa prints names raw, so one with a control character fails the test.
    std::string lzh;
    for (const member& m : odd_names)
      if (m.name.find('\x01') == std::string::npos) lzh += formats::lzh_member(0, m.name, m.data);
    add("NAMES.LZH", lzh + std::string(1, '\0'), published);
    add("CTRLNAME.LZH", formats::lzh_member(0, "X\x01Y.EXE", "MZ control") + std::string(1, '\0'), held,
        "control character");
  }

  // One plain archive, screened after all the others, shows the run went on.
  add("ZZCLEAN.ZIP", make_stored_zip({{"OK.EXE", "MZ fine"}}), published);
}
