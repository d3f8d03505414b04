/*
 * Loads and saves the settings file, checks a layout file and reads and writes it. Keys() and
 * FeatureKeys() tie each section and key to a member of the global Settings through member
 * pointers. LoadSettingsFrom walks both tables to fill Settings from the parsed INI text.
 * WriteSettingsFile walks them to merge values into an IniDocument built from the file on disk,
 * then replaces the file whole. LoadSettingsFrom sets Settings.AppFolder, which SettingsPath
 * reads, so it must run before a save. Failed writes keep errno in g_lastWriteError, while a
 * failed read on load throws SettingsFileError.
 */
#include "Settings.h"

#include <optional>

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "FileUtil.h"
#include "IniDocument.h"
#include "ScrambleKeys.h"

SettingsState Settings;
// 0600 is read and write for the owner only; being a variable, it can be changed before a save.
unsigned SettingsFileMode = 0600;

namespace {

// Picks the conversion on load and save; UserName and Password hold text that is stored scrambled.
enum class Kind { Text, Flag, Number, UserName, Password };

// One row per key, in the order of the file: the one place where each
// section and key name is spelled.
struct KeyDef {
    const char* section;
    const char* key;
    Kind kind;
    const char* defaultValue;  // as WriteDefaultSettings writes it
    // Exactly one of the three member pointers is set by the helpers below: text for Text,
    // UserName and Password, flag for Flag, number for Number.
    std::string SettingsState::*text = nullptr;
    bool SettingsState::*flag = nullptr;
    int32_t SettingsState::*number = nullptr;
};

KeyDef Text(const char* section, const char* key, std::string SettingsState::*field, const char* def = "",
            Kind kind = Kind::Text)
{
    KeyDef d{section, key, kind, def};
    d.text = field;
    return d;
}

KeyDef Flag(const char* section, const char* key, bool SettingsState::*field, const char* def)
{
    KeyDef d{section, key, Kind::Flag, def};
    d.flag = field;
    return d;
}

KeyDef Number(const char* section, const char* key, int32_t SettingsState::*field, const char* def)
{
    KeyDef d{section, key, Kind::Number, def};
    d.number = field;
    return d;
}

const std::vector<KeyDef>& Keys()
{
    // Built once on first use. When the file lacks these keys, Set adds them in this row order.
    static const std::vector<KeyDef> keys = {
        Text("SERVER", "Porta", &SettingsState::Porta, "250"),
        Flag("DISPLAY", "M.Padrao", &SettingsState::MPadrao, "1"),
        Flag("DISPLAY", "DuasLinhas", &SettingsState::DuasLinhas, "1"),
        Flag("DISPLAY", "QuatroLinhas", &SettingsState::QuatroLinhas, "0"),
        Text("DISPLAY", "MGreet1", &SettingsState::MGreet1, "  Passe o Produto"),
        Text("DISPLAY", "MGreet2", &SettingsState::MGreet2),
        Text("DISPLAY", "MGreet3", &SettingsState::MGreet3),
        Text("DISPLAY", "MGreet4", &SettingsState::MGreet4),
        Flag("BANCO TXT", "Habilitado", &SettingsState::TxtHabilitado, "0"),
        Text("BANCO TXT", "BDPath", &SettingsState::BDPath),
        Flag("BANCO SQL", "Habilitado", &SettingsState::SqlHabilitado, "0"),
        Number("BANCO SQL", "Tipo Conexao", &SettingsState::TipoConexao, "0"),
        Text("BANCO SQL", "Usuario", &SettingsState::Usuario, "", Kind::UserName),
        Text("BANCO SQL", "Senha", &SettingsState::Senha, "", Kind::Password),
        Text("BANCO SQL", "Base Dados", &SettingsState::BaseDados),
        Text("BANCO SQL", "Porta Servidor", &SettingsState::PortaServidor),
        Text("BANCO SQL", "IP Sertvidor", &SettingsState::IPServidor),
        Text("BANCO SQL", "Tabela", &SettingsState::Tabela),
        Text("BANCO SQL", "Timer Expor.", &SettingsState::TimerExpor),
        Text("BANCO SQL", "C. CodBarras", &SettingsState::CCodBarras),
        Text("BANCO SQL", "C. Descricao", &SettingsState::CDescricao),
        Text("BANCO SQL", "C. Preco", &SettingsState::CPreco),
        Text("BANCO SQL", "C. Linha3", &SettingsState::CLinha3),
        Text("BANCO SQL", "c. Linha4", &SettingsState::CLinha4),
    };
    return keys;
}

// Keys of later features (see SettingsState): a number outside its range,
// or a value that is not one, reads as the default.
struct FeatureKey {
    const char* section;
    const char* key;
    const char* defaultValue;
    std::string SettingsState::*text = nullptr;
    bool SettingsState::*flag = nullptr;
    int32_t SettingsState::*number = nullptr;
    // Only number rows use the range; text and flag rows leave both at 0.
    int32_t min = 0, max = 0;
};

const std::vector<FeatureKey>& FeatureKeys()
{
    static const std::vector<FeatureKey> keys = {
        {"OPERACAO", "Voltar a saudacao (s)", "15", nullptr, nullptr, &SettingsState::VoltarSaudacao, 0, 3600},
        {"OPERACAO", "Idade maxima do arquivo (h)", "24", nullptr, nullptr, &SettingsState::IdadeMaximaArquivo, 0, 8760},
        {"OPERACAO", "Terminal calado (h)", "24", nullptr, nullptr, &SettingsState::TerminalCalado, 0, 8760},
        {"OPERACAO", "Terminal ausente (min)", "5", nullptr, nullptr, &SettingsState::TerminalAusente, 0, 1440},
        {"BALANCA", "Habilitada", "0", nullptr, &SettingsState::BalancaHabilitada},
        {"BALANCA", "Prefixo", "2", &SettingsState::BalancaPrefixo},
        {"BALANCA", "Codigo inicio", "2", nullptr, nullptr, &SettingsState::BalancaCodigoInicio, 1, 13},
        {"BALANCA", "Codigo tamanho", "4", nullptr, nullptr, &SettingsState::BalancaCodigoTamanho, 1, 12},
        {"BALANCA", "Valor inicio", "8", nullptr, nullptr, &SettingsState::BalancaValorInicio, 1, 13},
        {"BALANCA", "Valor tamanho", "5", nullptr, nullptr, &SettingsState::BalancaValorTamanho, 1, 12},
        {"BALANCA", "Valor e peso", "0", nullptr, &SettingsState::BalancaPeso},
    };
    return keys;
}

std::string FeatureValue(const FeatureKey& k)
{
    // Writes flags as "1"/"0" and numbers in decimal, the forms LoadSettingsFrom reads back.
    if (k.text)
        return Settings.*k.text;
    if (k.flag)
        return Settings.*k.flag ? "1" : "0";
    return std::to_string(Settings.*k.number);
}

// The whole value must spell a 32-bit decimal integer; anything else is 0.
int32_t ParseInteger(std::string_view text)
{
    std::size_t i = 0;
    bool negative = false;
    // The magnitude may reach INT32_MAX + 1 only so that "-2147483648" fits; "2147483648" passes
    // the loop but fails the final range check and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Empty text or a lone sign gives 0. Since 0 also means failure, callers that must tell the
    // two apart compare the text with "0".
    if (i == text.size())
        return 0;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return 0;
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT32_MAX) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    return static_cast<int32_t>(value);
}

std::string SettingsPath()
{
    // Plain concatenation, so the folder must end in a separator, as ExecutableFolder's results
    // do.
    return Settings.AppFolder + kSettingsFileName;
}

// The errno of the last failed write, read by LastSettingsWriteError; a successful write leaves it
// unchanged.
int g_lastWriteError = 0;

// A value is one line of the file: a pasted line break would end it there
// and start a key of the text that follows.
std::string OneLine(std::string value)
{
    // For example, "a\r\nb" becomes "a  b".
    for (char& c : value) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return value;
}

// Merges the values into the existing file (if any) and replaces it whole.
template <typename ValueOf>
bool WriteSettingsFile(ValueOf valueOf, bool features)
{
    const std::string path = SettingsPath();
    std::string existing;
    // An unreadable existing file aborts the save, instead of replacing it with only the known
    // keys.
    if (fileutil::Exists(path) && !fileutil::ReadAll(path, existing)) {
        g_lastWriteError = errno;
        return false;
    }
    ini::IniDocument doc = ini::IniDocument::Parse(existing);
    for (const KeyDef& def : Keys())
        doc.Set(def.section, def.key, OneLine(valueOf(def)));
    // With features false the loop runs over an empty list, so only the Keys() rows are written.
    for (const FeatureKey& k : features ? FeatureKeys() : std::vector<FeatureKey>{}) {
        const std::string value = OneLine(FeatureValue(k));
        // A feature key is written when the file already has it or when its value differs from the
        // default, so default values add no keys to a file that lacks them.
        if (doc.Value(k.section, k.key) || value != k.defaultValue)
            doc.Set(k.section, k.key, value);
    }
    // The file holds the database login: owner only, or the shared folder's
    // group.
    if (!fileutil::ReplaceAtomically(path, doc.Serialize(), SettingsFileMode)) {
        g_lastWriteError = errno;
        return false;
    }
    return true;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

// Keeps path and errno so callers can report them apart from the message.
SettingsFileError::SettingsFileError(const std::string& path, int error)
    : std::runtime_error(path + ": " + std::strerror(error)), path_(path), error_(error)
{
}

std::string ExecutableFolder()
{
    // readlink writes no terminating NUL; n is the byte count, and the string is cut to it.
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0)
        return "./";
    buffer.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buffer.rfind('/');
    // Keeps the trailing slash, so /opt/x/app gives /opt/x/. With no slash, or after a failed
    // readlink, the result is "./".
    return slash == std::string::npos ? "./" : buffer.substr(0, slash + 1);
}

std::string (*AppFolderSource)() = &ExecutableFolder;

bool LoadSettings()
{
    return LoadSettingsFrom(AppFolderSource());
}

bool LoadSettingsFrom(const std::string& folder)
{
    Settings.AppFolder = folder;
    const std::string path = SettingsPath();
    // false reports only that the file is missing; Settings keeps its earlier values apart from
    // AppFolder.
    if (!fileutil::Exists(path))
        return false;
    std::string bytes;
    if (!fileutil::ReadAll(path, bytes))
        throw SettingsFileError(path, errno);

    const ini::IniDocument doc = ini::IniDocument::Parse(bytes);
    for (const KeyDef& def : Keys()) {
        // A missing key reads as empty: the text is empty, a flag is false, a number is 0, and the
        // scrambled fields unscramble to empty.
        const std::string value = doc.Value(def.section, def.key).value_or(std::string());
        switch (def.kind) {
        case Kind::Text:
            Settings.*def.text = value;
            break;
        case Kind::UserName:
            Settings.*def.text = UnscrambleText(UserNameKey(), value);
            break;
        case Kind::Password:
            Settings.*def.text = UnscrambleText(PasswordKey(), value);
            break;
        case Kind::Flag:
            // Only a leading '1' sets the flag, so "1 yes" is true and "true" is false.
            Settings.*def.flag = !value.empty() && value[0] == '1';
            break;
        case Kind::Number:
            Settings.*def.number = ParseInteger(value);
            break;
        }
    }
    // Keys of later features live in sections of their own and are never
    // written, so that the file keeps the shape its readers know.
    const std::string perAddress = doc.Value("REDE", "Conexoes por endereco").value_or(std::string());
    const int32_t count = ParseInteger(perAddress);
    // Examples: a missing or empty value gives 8; "abc" parses to 0 but is not "0", so it also
    // gives 8; "-3" gives 8; "0" gives 0; "12" gives 12.
    Settings.ConexoesPorEndereco = perAddress.empty() || count < 0 || (count == 0 && perAddress != "0") ? 8 : count;
    for (const FeatureKey& k : FeatureKeys()) {
        const std::optional<std::string> value = doc.Value(k.section, k.key);
        const std::string v = value.value_or(k.defaultValue);
        if (k.text) {
            Settings.*k.text = v;
        } else if (k.flag) {
            Settings.*k.flag = v == "1";
        } else {
            const int32_t n = ParseInteger(v);
            // A parsed 0 counts only when the text is literally "0". A malformed or out-of-range
            // value takes the row's default, so "Terminal ausente (min)" set to 2000 reads as 5.
            const bool valid = (n != 0 || v == "0") && n >= k.min && n <= k.max;
            Settings.*k.number = valid ? n : ParseInteger(k.defaultValue);
        }
    }
    return true;
}

bool WriteDefaultSettings()
{
    return WriteSettingsFile([](const KeyDef& def) { return std::string(def.defaultValue); }, false);
}

bool SaveSettings()
{
    return WriteSettingsFile([](const KeyDef& def) -> std::string {
        switch (def.kind) {
        case Kind::Text:
            return Settings.*def.text;
        case Kind::UserName:
            return ScrambleText(UserNameKey(), Settings.*def.text);
        case Kind::Password:
            return ScrambleText(PasswordKey(), Settings.*def.text);
        case Kind::Flag:
            return Settings.*def.flag ? "1" : "0";
        case Kind::Number:
            return std::to_string(Settings.*def.number);
        }
        // Reached only when def.kind holds a value outside the enumerators; it keeps every path
        // returning a value.
        return {};
    }, true);
}

int LastSettingsWriteError()
{
    return g_lastWriteError;
}

// XORs each byte with the key byte at the same index modulo the key length and writes it as two
// lowercase hex digits, so n bytes give 2n characters. For example, text byte 0x41 with key byte
// 0x20 gives "61". An empty key gives an empty result.
std::string ScrambleText(std::string_view key, std::string_view text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    if (key.empty())
        return out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i] ^ key[i % key.size()]);
        out += digits[b >> 4];
        out += digits[b & 0x0F];
    }
    return out;
}

std::string UnscrambleText(std::string_view key, std::string_view text)
{
    std::string out;
    if (key.empty())
        return out;
    out.reserve(text.size() / 2);
    // Reads pairs of hex digits and ignores a trailing odd digit. A pair holding a non-hex digit
    // counts as 32 before the XOR.
    for (std::size_t j = 0; 2 * j + 1 < text.size(); ++j) {
        const int hi = HexDigit(text[2 * j]);
        const int lo = HexDigit(text[2 * j + 1]);
        const int value = (hi < 0 || lo < 0) ? 32 : hi * 16 + lo;
        out += static_cast<char>(value ^ static_cast<unsigned char>(key[j % key.size()]));
    }
    return out;
}

std::string_view UserNameKey()
{
    return DURORIDO_USERNAME_KEY;
}

std::string_view PasswordKey()
{
    return DURORIDO_PASSWORD_KEY;
}

bool CheckSgdFile()
{
    std::string bytes;
    if (!fileutil::ReadAll(kLookupSettingsFileName, bytes))
        return false;
    // Lines as a text reader counts them: a last line without its line end
    // counts, a final line end does not start another.
    int lines = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // A CR counts only when it is not part of a CR LF. For example, "a\r\nb\r\nc" counts two
        // ends plus the unterminated last line, giving 3, and "a\n\n" counts 2.
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')))
            ++lines;
    }
    if (!bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r')
        ++lines;
    return lines >= 3;
}

bool ReadSgdFile(const std::string& fileName, SgdLayout& layout)
{
    std::string bytes;
    if (!fileutil::ReadAll(fileName, bytes))
        return false;
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);
    // Lines end in CR LF, LF or a lone CR.
    std::vector<std::string> lines(1);
    // Stops once a fourth line starts; resize then drops that line or pads missing lines with
    // empty ones.
    for (std::size_t i = 0; i < bytes.size() && lines.size() <= 3; ++i) {
        if (bytes[i] == '\r' || bytes[i] == '\n') {
            if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
                ++i;
            lines.emplace_back();
        } else {
            lines.back() += bytes[i];
        }
    }
    lines.resize(3);
    layout = SgdLayout{};
    std::string first = lines[0];
    // A leading '-' becomes the alignment marker and is removed before the width is read.
    if (!first.empty() && first.front() == '-') {
        layout.alignMarker = "-";
        first.erase(0, 1);
    }
    // Line 1 is width ' pad ': the pad is what stands between the first and
    // the last apostrophe.
    const std::size_t open = first.find('\'');
    // With no apostrophe, the whole line is the width and padChar stays empty. "13'0'" gives width
    // "13" and pad "0"; "13'0", with one apostrophe, also gives pad "0".
    layout.barcodeWidth = first.substr(0, open);
    if (open != std::string::npos) {
        const std::size_t close = first.rfind('\'');
        layout.padChar = close > open ? first.substr(open + 1, close - open - 1) : first.substr(open + 1);
    }
    layout.descriptionWidth = lines[1].substr(0, lines[1].find('\''));
    layout.priceWidth = lines[2].substr(0, lines[2].find('\''));
    layout.fixed = !layout.descriptionWidth.empty() || !layout.priceWidth.empty();
    return true;
}

bool WriteSgdFile(const std::string& fileName, const std::string& alignMarker, const std::string& barcodeWidth,
                  const std::string& padChar, const std::string& descriptionWidth, const std::string& priceWidth)
{
    // Writes the three lines ReadSgdFile parses, each ended by CR LF, plus BDPath as a fourth
    // line, which ReadSgdFile drops.
    const std::string content = alignMarker + barcodeWidth + "'" + padChar + "'\r\n" + descriptionWidth + "'\r\n" +
                                priceWidth + "'\r\n" + Settings.BDPath + "\r\n";
    // Failure throws instead of returning false, so any return is true.
    if (!fileutil::WriteFile(fileName, content))
        throw SettingsFileError(fileName, errno);
    return true;
}
