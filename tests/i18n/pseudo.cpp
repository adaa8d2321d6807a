// Makes the pseudo-language's catalogue: reads a .po file whose translations
// are the English texts (msgen's output) and writes it with every
// translation transformed: each line between ⟦ and ⟧, its vowels accented,
// %1 … %9 and the rest of its characters kept. A text shown untransformed
// did not go through a catalogue.
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Unquote(const std::string& line)
{
  const size_t first = line.find('"'), last = line.rfind('"');
  std::string text;
  for (size_t i = first + 1; i < last; ++i) {
    if (line[i] != '\\') {
      text += line[i];
      continue;
    }
    const char c = line[++i];
    text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
  }
  return text;
}

std::string Quote(const std::string& text)
{
  std::string line = "\"";
  for (const char c : text) {
    if (c == '\n') line += "\\n";
    else if (c == '\t') line += "\\t";
    else if (c == '"' || c == '\\') line += std::string("\\") + c;
    else line += c;
  }
  return line + "\"";
}

std::string Pseudo(const std::string& text)
{
  static const char* const kVowels = "aeiouAEIOU";
  static const char* const kAccented[] = {"á", "é", "í", "ó", "ú", "Á", "É", "Í", "Ó", "Ú"};
  // Empty lines stay empty, so that a text and its translation begin and
  // end alike, as msgfmt wants them.
  const auto wrap = [](const std::string& line) { return line.empty() ? line : "⟦" + line + "⟧"; };
  std::string out, line;
  for (const char c : text) {
    if (c == '\n') {
      out += wrap(line) + "\n";
      line.clear();
      continue;
    }
    const char* vowel = c == '\0' ? nullptr : std::strchr(kVowels, c);
    line += vowel ? kAccented[vowel - kVowels] : std::string(1, c);
  }
  return out + wrap(line);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 3) {
    std::cerr << "usage: parvex-pseudo IN.po OUT.po\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ofstream out(argv[2]);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::string msgid;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    const bool id = line.starts_with("msgid ");
    const bool str = line.starts_with("msgstr");
    if (!id && !str) {
      out << line << '\n';
      continue;
    }
    // The text of the keyword's line and its continuation lines.
    std::string text = Unquote(line);
    size_t next = i + 1;
    while (next < lines.size() && lines[next].starts_with("\"")) text += Unquote(lines[next++]);
    const std::string keyword = line.substr(0, line.find(' '));
    if (id) msgid = text;
    if (str && !msgid.empty()) text = Pseudo(text);
    // The header: the texts are UTF-8.
    if (str && msgid.empty()) {
      const size_t at = text.find("charset=CHARSET");
      if (at != std::string::npos) text.replace(at, 15, "charset=UTF-8");
    }
    out << keyword << ' ' << Quote(text) << '\n';
    i = next - 1;
  }
  return out ? 0 : 1;
}
