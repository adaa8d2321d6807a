#include "platform/Errors.h"

namespace plat {

namespace {

class FileCategoryImpl : public std::error_category {
public:
  const char* name() const noexcept override { return "parvex file"; }
  std::string message(int code) const override
  {
    switch (FileErrc(code)) {
    case FileErrc::SharingViolation: return "the file is in use by another program";
    case FileErrc::UnexpectedEnd: return "the file ended before the expected size";
    case FileErrc::NotRegularFile: return "it is not a regular file";
    case FileErrc::Changed: return "the file changed while it was being read";
    }
    return "unknown reason " + std::to_string(code);
  }
};

}  // namespace

const std::error_category& FileCategory()
{
  static const FileCategoryImpl category;
  return category;
}

std::error_code make_error_code(FileErrc e)
{
  return {int(e), FileCategory()};
}

std::string Reason(std::error_code code)
{
  // Some systems end their texts with a full stop and a line break; the
  // message adds its own full stop.
  std::string text = code.category() == std::system_category() ? SystemMessage(code.value()) : code.message();
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

FileError::FileError(const std::string& action, const std::filesystem::path& path, std::error_code code)
  // The quotes are spelt as UTF-8 bytes, whatever the compiler's character set.
  : std::runtime_error("Cannot " + action + " \xE2\x80\x9C" + DisplayPath(path) + "\xE2\x80\x9D: " + Reason(code) + "."),
    path_(path),
    code_(code)
{
}

FileError::FileError(const std::filesystem::path& path, std::error_code code, const std::string& text)
  : std::runtime_error(text), path_(path), code_(code)
{
}

FileError FileError::WithCleanup(const FileError& cleanup) const
{
  FileError both(path_, code_, std::string(what()) + " " + cleanup.what());
  both.cleanup_ = std::make_shared<const FileError>(cleanup);
  return both;
}

}  // namespace plat
