#pragma once
// Failures of file work: one exception type that carries the file, what was
// tried and the system's reason, and the few reasons of our own beside the
// system's codes.
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

namespace plat {

// Reasons that no system call reports. They compare equal to nothing of the
// system's own category.
enum class FileErrc {
  SharingViolation = 1,  // another holder's share mode forbids this open
  UnexpectedEnd,         // the file ended before the size it had when the job began
  NotRegularFile,        // a pipe, device, socket or folder where a file was expected
  Changed,               // the file's size changed while the job used it
};

const std::error_category& FileCategory();
std::error_code make_error_code(FileErrc e);

// The code of the calling thread's last failed system call.
std::error_code LastError();

// The system's reason for code, in its own words, without a final full stop.
std::string Reason(std::error_code code);

// The system's own text for a code of std::system_category(), in UTF-8.
std::string SystemMessage(int code);

// The path as text for messages, in UTF-8.
std::string DisplayPath(const std::filesystem::path& path);

// A failure of file work: the file it concerns, the reason as a code, and a
// text for the user.
class FileError : public std::runtime_error {
public:
  // action says what was tried ("open", "create", "read", "write", ...);
  // what() is "Cannot <action> “<path>”: <reason>."
  FileError(const std::string& action, const std::filesystem::path& path, std::error_code code);
  // A failure told in a text of its own, such as a refusal of input.
  FileError(const std::filesystem::path& path, std::error_code code, const std::string& text);

  const std::filesystem::path& Path() const { return path_; }
  std::error_code Code() const { return code_; }

  // The failure of the clean-up that followed this one (what the job wrote
  // could not be removed), or null.
  const FileError* Cleanup() const { return cleanup_.get(); }
  // This failure with the clean-up's failure beside it; what() tells both.
  FileError WithCleanup(const FileError& cleanup) const;

private:
  std::filesystem::path path_;
  std::error_code code_;
  std::shared_ptr<const FileError> cleanup_;
};

}  // namespace plat

template <>
struct std::is_error_code_enum<plat::FileErrc> : std::true_type {};
