/*
 * Keeps an INI text as its raw lines and classifies each line again on every query. Parse splits
 * the bytes into lines, Value and Set run Classify over the lines in order, and Serialize joins
 * the lines back. No section index is stored, so a change made by Set is seen at once by later
 * calls. Names compare without ASCII case. A key belongs to the nearest header above it, so keys
 * before the first header are never found.
 */
#include "IniDocument.h"

#include <cstddef>

namespace ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Every byte up to 32 counts as blank, so tabs and stray CRs are stripped along with spaces.
bool IsBlankByte(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

struct LineInfo {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    std::string_view name;   // section or key name, stripped
    std::string_view value;  // key value, stripped
};

LineInfo Classify(std::string_view raw)
{
    LineInfo info;
    std::string_view line = Strip(raw);
    if (line.empty() || line.front() == ';')
        return info;
    // "[ BANCO SQL ]" gives the name "BANCO SQL"; "[]" is a section with an empty name.
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
        info.kind = LineInfo::Kind::Section;
        info.name = Strip(line.substr(1, line.size() - 2));
        return info;
    }
    // The first '=' splits the line, so "a=b=c" has key "a" and value "b=c". A line with no '=' or
    // with an empty key stays Other and is kept verbatim.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return info;
    std::string_view key = Strip(line.substr(0, eq));
    if (key.empty())
        return info;
    info.kind = LineInfo::Kind::Key;
    info.name = key;
    info.value = Strip(line.substr(eq + 1));
    return info;
}

}  // namespace

std::string_view Strip(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlankByte(text[begin]))
        ++begin;
    while (end > begin && IsBlankByte(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i]))
            return false;
    }
    return true;
}

IniDocument IniDocument::Parse(std::string_view bytes)
{
    IniDocument doc;
    if (bytes.substr(0, kBom.size()) == kBom) {
        doc.bom_ = true;
        bytes.remove_prefix(kBom.size());
    }
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const char c = bytes[i];
        // CR LF is consumed as one line end, so "a\r\nb" gives two lines; two ends in a row leave
        // an empty line between them.
        if (c == '\r' || c == '\n') {
            doc.lines_.emplace_back(bytes.substr(start, i - start));
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
        ++i;
    }
    // A final line end adds no empty line.
    if (start < bytes.size())
        doc.lines_.emplace_back(bytes.substr(start));
    return doc;
}

std::optional<std::string> IniDocument::Value(std::string_view section, std::string_view key) const
{
    bool inSection = false;
    for (const std::string& raw : lines_) {
        const LineInfo info = Classify(raw);
        // Each header resets inSection, so every section of that name is searched in file order.
        if (info.kind == LineInfo::Kind::Section)
            inSection = EqualsNoCase(info.name, section);
        else if (info.kind == LineInfo::Kind::Key && inSection && EqualsNoCase(info.name, key))
            return std::string(info.value);
    }
    return std::nullopt;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value)
{
    bool inSection = false;
    for (std::string& raw : lines_) {
        const LineInfo info = Classify(raw);
        if (info.kind == LineInfo::Kind::Section) {
            inSection = EqualsNoCase(info.name, section);
        } else if (info.kind == LineInfo::Kind::Key && inSection && EqualsNoCase(info.name, key)) {
            // Keep the key's own spelling from the file.
            raw = std::string(info.name) + "=" + std::string(value);
            return;
        }
    }

    std::string keyLine = std::string(key) + "=" + std::string(value);
    // Only the first header of that name receives a new key.
    std::size_t header = 0;
    while (header < lines_.size()) {
        const LineInfo info = Classify(lines_[header]);
        if (info.kind == LineInfo::Kind::Section && EqualsNoCase(info.name, section))
            break;
        ++header;
    }
    if (header < lines_.size()) {
        // After the section's last non-blank line, before the blank line that
        // separates it from the next section.
        std::size_t insertAt = header + 1;
        // Comments count as non-blank. For the lines header, key, blank line, next header,
        // insertAt ends just after the key, so the new line goes before the blank line.
        for (std::size_t i = header + 1; i < lines_.size(); ++i) {
            if (Classify(lines_[i]).kind == LineInfo::Kind::Section)
                break;
            if (!Strip(lines_[i]).empty())
                insertAt = i + 1;
        }
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(keyLine));
        return;
    }
    if (!lines_.empty() && !Strip(lines_.back()).empty())
        lines_.emplace_back();
    lines_.push_back("[" + std::string(section) + "]");
    lines_.push_back(std::move(keyLine));
}

// Every line gets CR LF, the last one included, so a round trip turns LF or CR endings into CR LF
// and adds a final line end.
std::string IniDocument::Serialize() const
{
    std::string out;
    if (bom_)
        out += kBom;
    for (const std::string& line : lines_) {
        out += line;
        out += "\r\n";
    }
    return out;
}

}  // namespace ini
