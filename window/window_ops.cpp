/*
 * Default behaviour for a window's number reading and end-of-run report, and the wording of that
 * report. RunSummaryText builds on the other two text functions: the heading, then a line per
 * count, then the problem files and the notes. The default ShowSummary uses none of that text and
 * shows the notes alone, one box each, so a run without notes shows nothing.
 */
#include "window/window_ops.h"

#include "base/text.h"

namespace salvora {

std::uint32_t WindowOps::GetNumber(int id, bool* ok) {
    std::string text = GetText(id);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    // The first character after the spaces decides: " 12 MB" counts as a number, "-5" and an empty
    // text do not and give 0.
    bool digits = i < text.size() && text[i] >= '0' && text[i] <= '9';
    if (ok) *ok = digits;
    return digits ? DecimalToUInt32(text) : 0;
}

void WindowOps::ShowSummary(const RunSummary& summary) {
    for (const std::string& note : summary.notes) MessageBox(note, kAppCaption, kMbOk | kMbIconInformation);
}

std::string RunSummaryHeading(const RunSummary& r) {
    if (r.kind == RunSummary::Kind::Carve) return r.stopped ? "Raw recovery stopped." : "Raw recovery finished.";
    return r.stopped ? "Saving stopped." : "Saving finished.";
}

std::vector<std::string> RunSummaryCounts(const RunSummary& r) {
    const bool carve = r.kind == RunSummary::Kind::Carve;
    std::vector<std::string> lines;
    lines.push_back(Dec64(r.files) + (r.files == 1 ? " file" : " files") + " (" + ByteCountText(r.bytes) + ") " +
                    (carve ? "recovered" : "saved") + " to " + r.folder + ".");
    // The line above is there even for 0 files; this count and the next appear only when they are
    // not zero.
    if (r.filesShort)
        lines.push_back(Dec64(r.filesShort) + (r.filesShort == 1 ? " file is" : " files are") +
                        (carve ? " of a guessed length or cut short." : " shorter than their size on the disk."));
    if (r.filesNotSaved)
        lines.push_back(Dec64(r.filesNotSaved) + (r.filesNotSaved == 1 ? " file was" : " files were") +
                        " not saved.");
    return lines;
}

std::string RunSummaryText(const RunSummary& r) {
    std::string text = RunSummaryHeading(r);
    for (const std::string& line : RunSummaryCounts(r)) text += "\n" + line;
    if (!r.problems.empty()) {
        text += "\nFiles to look at:";
        for (const RunSummary::Problem& p : r.problems) text += "\n  " + p.file + ": " + p.what;
    }
    for (const std::string& note : r.notes) text += "\n" + note;
    return text;
}

}  // namespace salvora
