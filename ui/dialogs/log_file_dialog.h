#pragma once
// The open and save dialog of recovery logs ("*.WNF"). The path comes back
// as chosen: the log code adds the extension and checks it.
#include <optional>
#include <string>

class QWidget;
class QFileDialog;

namespace salvora::ui {

class CLogFileDialog {
public:
    // The filter as the dialog shows it.
    static constexpr const char* kFilterText = "*.WNF";

    // Save mode asks before replacing an existing file; open mode allows
    // several files and takes the last. nullopt on Cancel.
    static std::optional<std::string> Ask(QWidget* parent, bool forSaving);

    // The dialog Ask runs, set up but not shown (tests drive it).
    static QFileDialog* Make(QWidget* parent, bool forSaving);
    static std::optional<std::string> Result(const QFileDialog& dialog, int code);
};

}  // namespace salvora::ui
