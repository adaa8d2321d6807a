/*
 * Turns failed file work into sentences for the user. The action picks a sentence pattern, which
 * is translated and then filled with the path and the trimmed reason; the error code stays beside
 * the text, so callers can test the cause without parsing it. A second constructor takes a
 * finished text instead, and WithCleanup builds on it to join two failures.
 */
#include "platform/Errors.h"

#include "platform/Language.h"

#include <string_view>
#include <utility>

namespace plat {

namespace {

class FileCategoryImpl : public std::error_category {
public:
  const char* name() const noexcept override { return "parvex file"; }
  std::string message(int code) const override
  {
    switch (FileErrc(code)) {
    case FileErrc::SharingViolation: return Tr("the file is in use by another program");
    case FileErrc::UnexpectedEnd: return Tr("the file ended before the expected size");
    case FileErrc::NotRegularFile: return Tr("it is not a regular file");
    case FileErrc::Changed: return Tr("the file changed while it was being read");
    }
    // Reached by a number outside the enum, such as 9, since an error_code can carry any int.
    return Format(Tr("unknown reason %1"), {std::to_string(code)});
  }
};

// "Cannot <action> “<path>”: <reason>." as a whole sentence of each action,
// so that a language puts the verb where its grammar wants it.
std::string ActionSentence(const std::string& action)
{
  // Built once, so it holds the untranslated patterns; Tr runs at each lookup.
  static const std::pair<std::string_view, const char*> kSentences[] = {
      {"open", TrNoop("Cannot open “%1”: %2.")},
      {"create", TrNoop("Cannot create “%1”: %2.")},
      {"read", TrNoop("Cannot read “%1”: %2.")},
      {"write", TrNoop("Cannot write “%1”: %2.")},
      {"list", TrNoop("Cannot list “%1”: %2.")},
      {"remove", TrNoop("Cannot remove “%1”: %2.")},
      {"replace", TrNoop("Cannot replace “%1”: %2.")},
      {"restore", TrNoop("Cannot restore “%1”: %2.")},
      {"sync", TrNoop("Cannot sync “%1”: %2.")},
      {"read the size of", TrNoop("Cannot read the size of “%1”: %2.")},
      {"read the state of", TrNoop("Cannot read the state of “%1”: %2.")},
      {"read the permissions of", TrNoop("Cannot read the permissions of “%1”: %2.")},
      {"set the permissions of", TrNoop("Cannot set the permissions of “%1”: %2.")},
  };
  for (const auto& [name, sentence] : kSentences)
    if (name == action) return Tr(sentence);
  // An action without an entry still gives a usable pattern, in English: "rename" becomes "Cannot
  // rename “%1”: %2."
  return "Cannot " + action + " “%1”: %2.";
}

}  // namespace

const std::error_category& FileCategory()
{
  // A single object, because error categories compare by address: codes made from two instances
  // would never be equal.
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
  // "Access is denied.\r\n" loses its last three characters; a text of nothing but such characters
  // ends up empty.
  while (!text.empty() && (text.back() == '.' || text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

FileError::FileError(const std::string& action, const std::filesystem::path& path, std::error_code code)
  : std::runtime_error(Format(ActionSentence(action), {DisplayPath(path), Reason(code)})),
    path_(path),
    code_(code)
{
}

FileError::FileError(const std::filesystem::path& path, std::error_code code, const std::string& text)
  : std::runtime_error(text), path_(path), code_(code)
{
}

// Leaves this failure as it is and returns a new one with its path and code. The clean-up's
// failure is copied into shared ownership, so the pointer from Cleanup() stays valid as long as
// any copy of the exception lives.
FileError FileError::WithCleanup(const FileError& cleanup) const
{
  FileError both(path_, code_, std::string(what()) + " " + cleanup.what());
  both.cleanup_ = std::make_shared<const FileError>(cleanup);
  return both;
}

}  // namespace plat
