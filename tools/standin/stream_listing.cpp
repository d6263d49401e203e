#include "tools/standin/stream_listing.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_path.h"
#include "tools/standin/upload_text.h"

namespace standin {

namespace {

constexpr size_t block_size = 64 * 1024;
constexpr size_t complaint_length = 120;

// libarchive converts names to the character set of the thread's locale;
// under C.UTF-8 it can give every name it reads, whatever locale the
// screener runs in. Only this thread's locale changes, and only while the
// reading lasts.
struct utf8_names {
  locale_t made = static_cast<locale_t>(0);
  locale_t before = static_cast<locale_t>(0);
  utf8_names() {
    made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (made != static_cast<locale_t>(0)) before = uselocale(made);
  }
  ~utf8_names() {
    if (made == static_cast<locale_t>(0)) return;
    uselocale(before);
    freelocale(made);
  }
};

struct archive_reading {
  archive* a = archive_read_new();
  ~archive_reading() {
    if (a != nullptr) archive_read_free(a);
  }
};

struct host_descriptor {
  int fd = -1;
  ~host_descriptor() {
    if (fd >= 0) close(fd);
  }
};

std::string complaint(archive* a) {
  const char* text = archive_error_string(a);
  std::string said = text != nullptr && *text != '\0' ? text : "no reason given";
  return escape_upload_text(said.substr(0, complaint_length));
}

// The reader of format, registered alone, with its options.
stream_outcome set_up(archive* a, stream_format format, std::string& why) {
  if (a == nullptr) {
    why = "libarchive cannot begin a reading";
    return stream_not_read;
  }
  int r = format == stream_zip ? archive_read_support_format_zip_streamable(a) : archive_read_support_format_lha(a);
  if (r == ARCHIVE_OK && format == stream_lha) r = archive_read_set_options(a, "lha:hdrcharset=ISO-8859-1");
  if (r != ARCHIVE_OK) {
    why = complaint(a);
    return stream_not_read;
  }
  return stream_listed;
}

// Every header, each entry's data skipped as a listing does, and the close.
stream_outcome read_through(archive* a, std::vector<std::string>& names, std::string& why,
                            std::vector<int64_t>* positions) {
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) break;
    // A warning here is a header read only in part (a name that cannot be
    // converted): what an unpacker on libarchive writes is then unknown.
    if (r != ARCHIVE_OK) {
      why = complaint(a);
      return stream_refused;
    }
    const char* name = archive_entry_pathname(entry);
    if (name == nullptr || *name == '\0') {
      why = "entry " + std::to_string(names.size() + 1) + " has an empty or unreadable name";
      return stream_refused;
    }
    names.push_back(name);
    if (positions != nullptr) positions->push_back(archive_read_header_position(a));
    // A warning while skipping is about the data (a size or CRC that the
    // unpacker's own test checks), not about where the next header is.
    r = archive_read_data_skip(a);
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      why = complaint(a);
      return stream_refused;
    }
  }
  if (archive_read_close(a) != ARCHIVE_OK) {
    why = complaint(a);
    return stream_refused;
  }
  return stream_listed;
}

// From fd when bytes is null, else from bytes.
stream_outcome read_stream(stream_format format, int fd, const std::string* bytes, std::vector<std::string>& names,
                           std::string& why, std::vector<int64_t>* positions) {
  names.clear();
  if (positions != nullptr) positions->clear();
  utf8_names locale;
  if (locale.made == static_cast<locale_t>(0)) {
    why = std::string("no C.UTF-8 locale to read its names in (") + std::strerror(errno) + ")";
    return stream_not_read;
  }
  archive_reading reading;
  stream_outcome set = set_up(reading.a, format, why);
  if (set != stream_listed) return set;
  int r = bytes == nullptr ? archive_read_open_fd(reading.a, fd, block_size)
                           : archive_read_open_memory(reading.a, bytes->data(), bytes->size());
  if (r != ARCHIVE_OK) {
    why = complaint(reading.a);
    return stream_refused;
  }
  return read_through(reading.a, names, why, positions);
}

}  // namespace

stream_outcome list_stream_file(stream_format format, const std::string& host_path, std::vector<std::string>& names,
                                std::string& why, std::vector<int64_t>* positions) {
  host_descriptor file;
  file.fd = open_host_file(host_path, O_RDONLY | O_NOFOLLOW);
  if (file.fd < 0) {
    names.clear();
    why = std::string("it cannot be opened again (") + std::strerror(errno) + ")";
    return stream_not_read;
  }
  return read_stream(format, file.fd, nullptr, names, why, positions);
}

stream_outcome list_stream_bytes(stream_format format, const std::string& bytes, std::vector<std::string>& names,
                                 std::string& why, std::vector<int64_t>* positions) {
  return read_stream(format, -1, &bytes, names, why, positions);
}

}  // namespace standin
