/*
 * Records what became of the files of a save run, as an XML document streamed to disk and as a
 * plain-text summary. A SaveReport is opened, given files one at a time and then closed, which
 * writes the totals and the closing tags; a failed write is remembered and shows in the result of
 * Close. NotableFiles gathers the files that were not saved whole, and SaveSummaryText lists them
 * below the tally. Names from the disk pass through XmlText on their way into the XML and through
 * OnOneLine on their way into the summary.
 */
#include "save/save_report.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

#include "base/text.h"
#include "output/dest_file.h"
#include "output/destination.h"
#include "session/session.h"

namespace salvora {

namespace {

// Length of the UTF-8 sequence starting at s[i], 0 when it is not one.
std::size_t Utf8Length(const std::string& s, std::size_t i) {
    // Read as a signed char, a byte such as 0xE9 would compare below 0x80 and pass for ASCII.
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) return 1;
    // The high bits of the first byte give the length, its low bits the start of the code point.
    // For E2 82 AC, n is 3 and cp goes from 0x2 to 0x82 to 0x20AC.
    if ((b & 0xE0) == 0xC0) n = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) n = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) n = 4, cp = b & 0x07;
    else return 0;
    // A sequence cut off by the end of the string is rejected here, which also keeps the loop
    // below inside the string.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are not characters.
    if ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
        return 0;
    return n;
}

// The Z in the format holds because gmtime_r yields UTC. The _r form fills the caller's tm instead
// of a shared static one, which matters on a worker thread. Time 0 gives "1970-01-01T00:00:00Z".
std::string IsoTime(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// Where `path` lies relative to `folder`, or the whole path.
std::string RelativeTo(const std::string& folder, const std::string& path) {
    // Trailing slashes go first, so "/out/" and "/out" behave alike; a lone "/" stays.
    std::string f = folder;
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    // The test for a slash right after the folder keeps "/out2/a" from counting as inside "/out".
    // "/out/a/b.txt" becomes "a/b.txt".
    if (path.size() > f.size() + 1 && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/')
        return path.substr(f.size() + 1);
    return path;
}

// A name from the disk as a line of the summary shows it: no control
// character may break the line or drive a terminal.
std::string OnOneLine(const std::string& text) {
    std::string out = text;
    // Bytes from 0x80 up are left alone, so UTF-8 names stay readable.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

// Wording for people; the report takes its words from StatusName, so a change here does not alter
// the XML.
std::string StatusWords(SavedStatus s) {
    switch (s) {
        case SavedStatus::Whole: return "whole";
        case SavedStatus::Unreadable: return "unreadable sectors";
        case SavedStatus::Short: return "short";
        case SavedStatus::Stopped: return "stopped";
        case SavedStatus::NotSaved: return "not saved";
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can warn
    // when a new status is not handled.
    return "";
}

}  // namespace

const char* StatusName(SavedStatus status) {
    switch (status) {
        case SavedStatus::Whole: return "whole";
        case SavedStatus::Unreadable: return "unreadable";
        case SavedStatus::Short: return "short";
        case SavedStatus::Stopped: return "stopped";
        case SavedStatus::NotSaved: return "not-saved";
    }
    return "";
}

std::string XmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t n = Utf8Length(text, i);
        // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
        // allows. For a bad sequence just one byte is written out and skipped, so the next byte
        // gets its own chance to start a character: 61 FF 62 becomes a\xFFb.
        if (n == 0 || (b < 0x20 && b != '\t' && b != '\n' && b != '\r')) {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            ++i;
            continue;
        }
        // Testing the first byte is enough, since the five markup characters are single bytes; a
        // longer sequence reaches the default and is copied whole.
        switch (b) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out.append(text, i, n);
        }
        i += n;
    }
    return out;
}

// Releases the file if Close was not called; the closing tags are then not written.
SaveReport::~SaveReport() {
    if (out_) std::fclose(out_);
}

bool SaveReport::Open(Session& session, const std::string& folder) {
    // Holding the folder open makes each attempt below act in the same directory, even if its path
    // is renamed meanwhile.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    int fd = -1;
    std::string name;
    for (int n = 1; n <= 1000 && fd < 0; ++n) {
        name = std::string(kReportName) + (n == 1 ? "" : "-" + std::to_string(n)) + ".xml";
        // O_EXCL makes the existence check and the creation one step, and a link under that name
        // counts as existing. Taken names lead on to "-2", "-3" and so on up to "-1000".
        fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Any other error, such as a missing write permission, ends the search because another
        // name would not cure it.
        if (fd < 0 && errno != EEXIST) break;
    }
    ::close(dir);
    if (fd < 0) return false;
    out_ = ::fdopen(fd, "w");
    // fdopen takes over the descriptor only when it succeeds, so a failure leaves it to be closed
    // here.
    if (!out_) {
        ::close(fd);
        return false;
    }
    folder_ = folder;
    // Set only after success, so after a failed first Open the path stays empty, which
    // SaveSummaryText takes to mean that there is no report.
    path_ = JoinPath(folder, name);
    const FsParams& v = session.state.VolumeParams;
    // Leaves the volume element open for the file entries; Close ends it. Sector counts are
    // widened to 64 bits before being turned into bytes: a Cluster0Start of 2048 gives offset
    // 1048576.
    std::fprintf(out_,
                 "<?xml version='1.0' encoding='UTF-8'?>\n"
                 "<dfxml xmloutputversion='1.0'\n"
                 "  xmlns='http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'\n"
                 "  xmlns:dc='http://purl.org/dc/elements/1.1/'\n"
                 "  xmlns:salvora='urn:salvora:save-report'>\n"
                 "  <metadata>\n    <dc:type>Saved files</dc:type>\n  </metadata>\n"
                 "  <creator>\n    <program>%s</program>\n"
                 "    <execution_environment>\n      <start_time>%s</start_time>\n    </execution_environment>\n"
                 "  </creator>\n"
                 "  <source>\n    <image_filename>%s</image_filename>\n    <sectorsize>512</sectorsize>\n  </source>\n"
                 "  <volume offset='%llu'>\n    <ftype_str>%s</ftype_str>\n    <block_size>%llu</block_size>\n",
                 kAppCaption, IsoTime(std::time(nullptr)).c_str(), XmlText(ExaminedPath(session)).c_str(),
                 static_cast<unsigned long long>(v.Cluster0Start) * 512ull, XmlText(v.FileSystem).c_str(),
                 static_cast<unsigned long long>(v.SPC) * 512ull);
    return true;
}

void SaveReport::Add(const SavedFile& f) {
    if (!out_) return;
    // The entry is built in memory and handed over in one write, so a single length check covers
    // it.
    std::string x = "    <fileobject>\n";
    x += "      <filename>" + XmlText(f.source) + "</filename>\n";
    x += "      <filesize>" + Dec64(f.expected) + "</filesize>\n";
    x += f.deleted ? "      <unalloc>1</unalloc>\n" : "      <alloc>1</alloc>\n";
    x += "      <salvora:status>" + std::string(StatusName(f.status)) + "</salvora:status>\n";
    if (!f.reason.empty()) x += "      <salvora:reason>" + XmlText(f.reason) + "</salvora:reason>\n";
    if (!f.savedAs.empty()) x += "      <salvora:saved_as>" + XmlText(RelativeTo(folder_, f.savedAs)) + "</salvora:saved_as>\n";
    x += "      <salvora:written>" + Dec64(f.written) + "</salvora:written>\n";
    if (!f.unread.empty()) {
        x += "      <salvora:unread_sectors>\n";
        for (const SectorRange& r : f.unread)
            x += "        <salvora:run first='" + Dec64(r.first) + "' count='" + Dec64(r.count) + "'/>\n";
        x += "      </salvora:unread_sectors>\n";
    }
    if (!f.missing.empty()) {
        x += "      <salvora:missing_bytes>\n";
        for (const ByteRange& r : f.missing)
            x += "        <salvora:run offset='" + Dec64(r.offset) + "' length='" + Dec64(r.length) + "'/>\n";
        x += "      </salvora:missing_bytes>\n";
    }
    x += "    </fileobject>\n";
    if (std::fwrite(x.data(), 1, x.size(), out_) != x.size()) failed_ = true;
}

bool SaveReport::Close(const SaveTally& tally) {
    if (!out_) return false;
    std::fprintf(out_, "  </volume>\n  <salvora:summary whole='%u' unreadable='%u' short='%u' stopped='%u' not_saved='%u'/>\n</dfxml>\n",
                 tally.Of(SavedStatus::Whole), tally.Of(SavedStatus::Unreadable), tally.Of(SavedStatus::Short),
                 tally.Of(SavedStatus::Stopped), tally.Of(SavedStatus::NotSaved));
    // The error flag must be read before fclose, which ends the stream. It also catches failures
    // of the header and totals, whose fprintf results are not checked.
    if (std::ferror(out_)) failed_ = true;
    // Buffered data may reach the disk only here, so a full disk can first show in this result.
    if (std::fclose(out_) != 0) failed_ = true;
    // Keeps the destructor from closing the file twice, and makes a later Add do nothing.
    out_ = nullptr;
    return !failed_;
}

void NotableFiles::Add(const SavedFile& f) {
    if (f.status == SavedStatus::Whole) return;
    // With 12 such files, the first 10 are kept in full and more ends at 2.
    if (first.size() < kShown)
        first.push_back(f);
    else
        ++more;
}

std::string SaveSummaryText(const SaveTally& tally, const NotableFiles& notable,
                            const std::vector<std::string>& encrypted, const std::string& reportPath,
                            bool reportFailed) {
    const std::uint32_t total = tally.Total();
    std::string t = total == 1 ? "1 file taken:" : Dec(total) + " files taken:";
    t += "\n  " + Dec(tally.Of(SavedStatus::Whole)) + " saved whole";
    t += "\n  " + Dec(tally.Of(SavedStatus::Short)) + " short (bytes of them are not on the disk)";
    t += "\n  " + Dec(tally.Of(SavedStatus::Unreadable)) + " with unreadable sectors (zeros in their place)";
    t += "\n  " + Dec(tally.Of(SavedStatus::NotSaved)) + " not saved";
    // Unlike the counts above, this line appears only when it is not zero.
    if (const std::uint32_t cut = tally.Of(SavedStatus::Stopped))
        t += "\n  " + Dec(cut) + " cut by Stop or Skip, kept as NAME" + kPartialSuffix;
    if (!notable.first.empty()) {
        t += "\nTo look at:";
        for (const SavedFile& f : notable.first) {
            t += "\n  " + OnOneLine(f.source) + ": " + StatusWords(f.status);
            if (f.status != SavedStatus::NotSaved)
                t += ", " + Dec64(f.written) + " of " + Dec64(f.expected) + " bytes written";
            if (!f.reason.empty()) t += "; " + OnOneLine(f.reason);
        }
        if (notable.more > 0) t += "\n  and " + Dec(notable.more) + " more";
    }
    if (!encrypted.empty()) {
        t += "\n";
        t += kEncryptedFilesSaved;
        for (const std::string& path : encrypted) t += "\n  " + OnOneLine(path);
    }
    // An empty path means that no report was created; reportFailed matters only when there is one.
    if (!reportPath.empty())
        t += "\nEvery file's outcome is in the report " + OnOneLine(reportPath) +
             (reportFailed ? " (writing it failed; it is incomplete)" : "");
    else
        t += "\nNo report could be written in the destination.";
    return t;
}

}  // namespace salvora
