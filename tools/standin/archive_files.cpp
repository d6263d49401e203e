/*
 * Joins the format code, which works on descriptors and byte sources, to host files named by path:
 * it opens the file, hands it over, closes it and turns a failure into a message. Only
 * open_archive_bytes leaves a descriptor open on success; it passes into bytes, and
 * close_archive_bytes must end it. write_pak_comment uses that pair to walk the archive before it
 * reopens the file for writing.
 */
#include "tools/standin/archive_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_path.h"

bool open_archive_bytes(const std::string& host_path, formats::archive_bytes& bytes, std::string& error) {
  bytes = formats::archive_bytes();
  int fd = open_host_file(host_path, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) {
    error = "open(" + host_path + "): " + std::strerror(errno);
    return false;
  }
  struct stat st;
  // Asked of the open descriptor, not the path, so the type and size belong to the very file that
  // will be read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = host_path + ": not a regular file";
    close(fd);
    return false;
  }
  bytes = formats::bytes_of_descriptor(fd, static_cast<uint64_t>(st.st_size));
  return true;
}

void close_archive_bytes(formats::archive_bytes& bytes) {
  if (bytes.fd >= 0) close(bytes.fd);
  bytes = formats::archive_bytes();
}

bool read_zip_directory(const std::string& host_path, const std::string& shown_name, formats::zip_directory& dir,
                        std::string& reason) {
  int fd = open_host_file(host_path, O_RDONLY);
  if (fd < 0) {
    reason = shown_name + " cannot be read: " + std::strerror(errno);
    return false;
  }
  bool ok = formats::read_zip_directory(fd, shown_name, dir, reason);
  close(fd);
  return ok;
}

bool write_zip_subset(const std::string& host_path, const formats::zip_directory& dir,
                      const std::vector<size_t>& chosen, const std::string& out_path, std::string& error) {
  auto fail = [&](const char* what, int err) {
    // An errno of 0 would read as "Success", so EIO stands in for it.
    error = std::string(what) + ": " + std::strerror(err != 0 ? err : EIO);
    return false;
  };
  int source = open_host_file(host_path, O_RDONLY);
  if (source < 0) return fail("the archive cannot be read", errno);
  int out = open_host_file(out_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (out < 0) {
    // Saved first, because close may change errno.
    int err = errno;
    close(source);
    return fail(formats::zip_copy_failure, err);
  }
  bool ok = formats::write_zip_subset(source, dir, chosen, out, error);
  // close can be the first call to report a failed write. An error already set by the copy is
  // kept.
  if (close(out) != 0 && ok) ok = fail(formats::zip_copy_failure, errno);
  close(source);
  return ok;
}

bool write_pak_comment(const std::string& host_path, const std::string& comment, std::string& error) {
  if (comment.size() > formats::pak_record_limit) {
    error = host_path + ": comment too long for a PAK record";
    return false;
  }
  formats::archive_bytes bytes;
  if (!open_archive_bytes(host_path, bytes, error)) return false;
  formats::arc_verdict v = formats::walk_arc_headers(bytes);
  close_archive_bytes(bytes);
  // A damaged archive is refused here, before the file is opened for writing, so it stays as it
  // was.
  if (!v.intact) {
    error = host_path + ": " + v.reason;
    return false;
  }
  int fd = open_host_file(host_path, O_WRONLY | O_NOFOLLOW);
  if (fd < 0) {
    error = "open(" + host_path + "): " + std::strerror(errno);
    return false;
  }
  bool ok = formats::write_pak_trailer(fd, v, comment, host_path, error);
  close(fd);
  return ok;
}
