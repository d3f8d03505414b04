// The process-wide settings state, the settings file "DURorido.ini" in the
// program's folder and the lookup settings file "ro_roz.ini" that the product
// lookup library reads from the current directory. GUI thread only.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct SettingsState {
    // [SERVER]
    std::string Porta;
    // [DISPLAY]
    bool MPadrao = false;
    bool DuasLinhas = false;
    bool QuatroLinhas = false;
    std::string MGreet1;
    std::string MGreet2;
    std::string MGreet3;
    std::string MGreet4;
    // [BANCO TXT]
    bool TxtHabilitado = false;
    std::string BDPath;
    // [BANCO SQL]
    bool SqlHabilitado = false;
    int32_t TipoConexao = 0;
    std::string Usuario;  // plain here, scrambled in the file
    std::string Senha;    // plain here, scrambled in the file
    std::string BaseDados;
    std::string PortaServidor;
    std::string IPServidor;
    std::string Tabela;
    std::string TimerExpor;
    std::string CCodBarras;
    std::string CDescricao;
    std::string CPreco;
    std::string CLinha3;
    std::string CLinha4;

    // [REDE] "Conexoes por endereco": connections one machine of the shop's
    // network may hold (0: no limit). A technician's key: read, never
    // written, 8 when absent or not a number.
    int32_t ConexoesPorEndereco = 8;

    // Features of later versions, each in a section of its own. Read with
    // their defaults when absent; written only once they differ from the
    // defaults (or are in the file already), so that a file of defaults
    // keeps the shape its readers know.
    // [OPERACAO] "Voltar a saudacao (s)": seconds after an answer until the
    // terminal shows the greeting again, unless it scanned since; 0 never.
    int32_t VoltarSaudacao = 15;
    // [OPERACAO] "Idade maxima do arquivo (h)": a product file older than
    // this is an alarm (stale prices); 0 never.
    int32_t IdadeMaximaArquivo = 24;
    // [OPERACAO] "Terminal calado (h)": a connected terminal with no scan for
    // longer is marked on the terminals page; 0 never.
    int32_t TerminalCalado = 24;
    // [OPERACAO] "Terminal ausente (min)": a terminal's address that left
    // and is not back after this raises a balloon and a log line; 0 never.
    int32_t TerminalAusente = 5;
    // [BALANCA]: the shop's scale labels (EAN-13 codes printed by the scale).
    bool BalancaHabilitada = false;
    std::string BalancaPrefixo = "2";   // the digits such a code starts with
    int32_t BalancaCodigoInicio = 2;    // the item code's first position (1-13)
    int32_t BalancaCodigoTamanho = 4;   // and its digits
    int32_t BalancaValorInicio = 8;     // the value's first position
    int32_t BalancaValorTamanho = 5;    // and its digits
    bool BalancaPeso = false;           // the value is a weight in grams, not a price in cents

    // The running executable's folder, ending in "/"; never stored.
    std::string AppFolder;
};

// The one settings state of the process.
extern SettingsState Settings;

// A settings file that exists but cannot be read, or a lookup settings file
// that cannot be written. what() carries the file name and the system's
// message; error() the errno value.
class SettingsFileError : public std::runtime_error {
public:
    SettingsFileError(const std::string& path, int error);
    int error() const { return error_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int error_;
};

inline constexpr const char* kSettingsFileName = "DURorido.ini";
inline constexpr const char* kLookupSettingsFileName = "ro_roz.ini";

// Folder of the running executable, ending in "/".
std::string ExecutableFolder();
// What LoadSettings takes as the executable's folder; tests point it at a
// folder of their own.
extern std::string (*AppFolderSource)();

// Permissions of a settings file the program writes: owner only (it holds
// the database login), or owner and group in a data folder shared with the
// staff's group.
extern unsigned SettingsFileMode;

// Sets AppFolder to the executable's folder, then loads the settings file
// from it. False only when the file does not exist (then only AppFolder
// changed). Throws SettingsFileError when it exists but cannot be read.
bool LoadSettings();
// As LoadSettings, with AppFolder set to folder (which ends in "/").
bool LoadSettingsFrom(const std::string& folder);

// Writes every key with its default value into AppFolder's settings file;
// the state is not touched. False on any failure, the old file intact.
bool WriteDefaultSettings();

// Writes every field of the state into AppFolder's settings file, keeping
// what the file holds besides. False on any failure, the old file intact.
// A line break in a value is written as a blank: it would start another key.
bool SaveSettings();
// The errno of the last WriteDefaultSettings or SaveSettings that failed.
int LastSettingsWriteError();

// Byte-wise XOR with the repeated key, as two lower-case hex digits a byte.
std::string ScrambleText(std::string_view key, std::string_view text);
// Undoes ScrambleText; a pair that is not two hex digits counts as 32, an
// unpaired last character is ignored.
std::string UnscrambleText(std::string_view key, std::string_view text);

// The keys that scramble the stored user name and password.
std::string_view UserNameKey();
std::string_view PasswordKey();

// True when "ro_roz.ini" exists in the current directory and has at least
// three lines.
bool CheckSgdFile();

// The layout values of a lookup settings file, as typed into the window
// that wrote them: alignMarker "-" or empty, the widths as text, the pad
// character. fixed: a description or price width is given.
struct SgdLayout {
    std::string alignMarker;
    std::string barcodeWidth;
    std::string padChar;
    std::string descriptionWidth;
    std::string priceWidth;
    bool fixed = false;
};
// Reads them back from fileName (relative to the current directory); false
// when the file cannot be read.
bool ReadSgdFile(const std::string& fileName, SgdLayout& layout);

// Writes the four lines of the lookup settings file fileName (relative to the
// current directory), line 4 being BDPath. Returns true; throws
// SettingsFileError when the file cannot be created or written.
bool WriteSgdFile(const std::string& fileName, const std::string& alignMarker, const std::string& barcodeWidth,
                  const std::string& padChar, const std::string& descriptionWidth, const std::string& priceWidth);
