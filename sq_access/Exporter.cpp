#include "Exporter.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Values.h"

namespace sqa {

std::atomic<int> g_waitLimitMs{10000};

namespace {

// The barcodes seen so far, as 64-bit hashes in open-addressing tables:
// about 8 bytes a product, so that a million rows cost some 14 MB, not a
// set of strings. A false duplicate would need two barcodes with the same
// 64 bits. The hashes are spread over 256 tables that grow one at a time,
// so that growing never holds a whole old table beside its new one.
class BarcodeSet {
public:
    // True when the barcode was there already.
    bool Insert(std::string_view barcode)
    {
        std::uint64_t h = std::hash<std::string_view>{}(barcode);
        h ^= h >> 31;
        h *= 0x9e3779b97f4a7c15ull;
        h = h == 0 ? 1 : h;
        Part& part = parts_[h >> 56];
        // Load at most three quarters keeps probe runs short.
        if ((part.count + 1) * 4 > part.slots.size() * 3)
            Grow(part);
        const std::size_t mask = part.slots.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
            if (part.slots[i] == h)
                return true;
            if (part.slots[i] == 0) {
                part.slots[i] = h;
                ++part.count;
                return false;
            }
        }
    }

private:
    struct Part {
        std::vector<std::uint64_t> slots;
        std::size_t count = 0;
    };

    static void Grow(Part& part)
    {
        std::vector<std::uint64_t> old(std::max<std::size_t>(16, part.slots.size() * 2), 0);
        old.swap(part.slots);
        const std::size_t mask = part.slots.size() - 1;
        for (std::uint64_t h : old) {
            if (h == 0)
                continue;
            std::size_t i = static_cast<std::size_t>(h) & mask;
            while (part.slots[i] != 0)
                i = (i + 1) & mask;
            part.slots[i] = h;
        }
    }

    std::array<Part, 256> parts_;
};

std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Temporary files of exports that a killed process left behind.
void RemoveLeftovers(const std::string& dir, const std::string& prefix)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0)
            ::unlinkat(::dirfd(d), e->d_name, 0);
    }
    ::closedir(d);
}

const Column* FindColumn(const Source& source, const std::string& name)
{
    for (const Column& c : source.columns()) {
        if (c.name == name)
            return &c;
    }
    return nullptr;
}

}  // namespace

std::string TemporaryPrefix(const std::string& path)
{
    return "." + SplitPath(path).second + ".exportando-";
}

bool ExportToFile(Source& source, const ExportJob& job, const std::atomic<bool>* cancel, std::string& status)
{
    const Mapping& m = job.mapping;
    std::vector<std::string> names = {m.barcode, m.description, m.price};
    if (m.fourLines) {
        names.push_back(m.line3);
        names.push_back(m.line4);
    }
    const Column* price = FindColumn(source, m.price);
    const bool numericPrice = price && price->numeric;
    const std::string separator = job.separator.empty() ? ";" : job.separator;

    if (job.path.empty()) {
        status = "Arquivo de destino nao informado";
        return false;
    }
    const auto [dir, base] = SplitPath(job.path);
    const std::string prefix = TemporaryPrefix(job.path);
    RemoveLeftovers(dir, prefix);
    std::string tempPath = dir + "/" + prefix + "XXXXXX";
    const int fd = ::mkstemp(tempPath.data());
    if (fd < 0) {
        status = "Nao foi possivel criar o arquivo: " + std::string(std::strerror(errno));
        return false;
    }
    ::fchmod(fd, 0644);

    // Written in large pieces; each piece is handed to the disk at once so
    // that the final flush has little left to wait for.
    constexpr std::size_t kPiece = 1u << 20;
    std::string pending;
    pending.reserve(kPiece + 4096);
    off_t written = 0;
    bool writeFailed = false;
    int savedErrno = 0;
    auto drain = [&]() {
        std::size_t done = 0;
        while (done < pending.size()) {
            const ssize_t n = ::write(fd, pending.data() + done, pending.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                savedErrno = errno;
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        ::sync_file_range(fd, written, static_cast<off_t>(pending.size()), SYNC_FILE_RANGE_WRITE);
        written += static_cast<off_t>(pending.size());
        pending.clear();
        return true;
    };

    unsigned long long count = 0;
    unsigned long long duplicates = 0;
    std::vector<std::string> duplicated;  // the first few, to name them
    BarcodeSet barcodes;
    std::string error;
    const bool read = source.Export(names, [&](const Row& row) {
        if (cancel && cancel->load(std::memory_order_relaxed))
            return false;
        const std::size_t lineStart = pending.size();
        if (row[0])
            AppendCleanField(pending, *row[0], separator);
        const std::string_view barcode(pending.data() + lineStart, pending.size() - lineStart);
        if (!barcode.empty() && barcodes.Insert(barcode)) {
            ++duplicates;
            if (duplicated.size() < 5)
                duplicated.emplace_back(barcode);
        }
        pending += separator;
        if (row[1])
            AppendCleanField(pending, *row[1], separator);
        pending += separator;
        if (row[2] && !(numericPrice && AppendBrazilianPrice(pending, *row[2])))
            AppendCleanField(pending, *row[2], separator);
        if (m.fourLines) {
            pending += separator;
            if (row[3])
                AppendCleanField(pending, *row[3], separator);
            pending += separator;
            if (row[4])
                AppendCleanField(pending, *row[4], separator);
        }
        pending += "\r\n";
        ++count;
        if (pending.size() >= kPiece && !drain()) {
            writeFailed = true;
            return false;
        }
        return true;
    }, error);

    bool ok = read && !writeFailed;
    // A table emptied mid-sync must not blank every price in the shop.
    const bool empty = ok && count == 0;
    ok = ok && !empty;
    if (ok && (!drain() || ::fdatasync(fd) != 0)) {
        ok = false;
        writeFailed = true;
        if (savedErrno == 0)
            savedErrno = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        writeFailed = true;
        savedErrno = errno;
    }
    if (ok && ::rename(tempPath.c_str(), job.path.c_str()) != 0) {
        ok = false;
        writeFailed = true;
        savedErrno = errno;
    }
    if (!ok) {
        ::unlink(tempPath.c_str());
        if (empty)
            status = "0 produtos: arquivo anterior mantido";
        else if (writeFailed)
            status = "Erro ao gravar o arquivo: " + std::string(std::strerror(savedErrno));
        else if (cancel && cancel->load())
            status = "Exportacao interrompida";
        else
            status = "Erro na leitura da tabela: " + error;
        return false;
    }
    // The rename reaches the disk with the folder.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    status = ExportedStatus(count, duplicates, duplicated);
    return true;
}

}  // namespace sqa
