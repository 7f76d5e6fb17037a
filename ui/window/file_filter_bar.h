#pragma once
// Find and filter on the browse page: a search box (wildcards; a bare word
// finds names that hold it; Escape clears it), deleted only, the state, the
// family of types, a size and a date window. It drives the list's proxy, and
// gives the save the same name, type and state tests so that SAVE takes what
// the list shows, through folders too. Beneath the list, a line with the
// open folder's totals, what the filters leave, and the selection's totals.
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <string>

#include "base/file_filter.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTreeView;

namespace salvora::ui {

class FileListProxy;

class FileFilterBar : public QWidget {
    Q_OBJECT
public:
    FileFilterBar(FileListProxy& proxy, QWidget* parent = nullptr);

    QLineEdit* SearchBox() const { return search_; }
    // Where the search looks: the open folder, or the whole scan.
    QComboBox* ScopeBox() const { return scope_; }
    bool WholeScan() const;
    // Back to the open folder without a signal (the user opened a folder).
    void ShowFolderScope();
    QComboBox* StateBox() const { return state_; }
    QComboBox* TypeBox() const { return type_; }
    QComboBox* SizeBox() const { return size_; }
    QComboBox* DateBox() const { return date_; }
    QCheckBox* DeletedOnlyBox() const { return deletedOnly_; }

    // The name, type and state tests as a save applies them to every file it
    // meets; inactive when the bar filters nothing of these.
    FileFilter SaveFilter() const;
    // What the search and the name, type and state filters look for, in
    // words ("*.jpg", pictures, whole), as the folder line shows it.
    std::string Description() const;
    // Whether a size or date window is set (the save cannot apply those to
    // the files inside folders).
    bool ListOnlyLimits() const;
    // Every filter off and the search box empty.
    void Clear();

signals:
    void filtersChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    FileListProxy& proxy_;
    QLineEdit* search_ = nullptr;
    QComboBox* scope_ = nullptr;
    QCheckBox* deletedOnly_ = nullptr;
    QComboBox* state_ = nullptr;
    QComboBox* type_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* date_ = nullptr;
    QTimer typing_;  // a burst of keys filters once
};

// The totals line under the list: the open folder's folders, files and
// bytes; how many rows the filters leave; the selection's files and bytes.
// Counted from the model on the window's thread, a short while after the
// last change, never per row shown.
class ListTotals : public QObject {
    Q_OBJECT
public:
    ListTotals(QTreeView* view, FileListProxy& proxy, QLabel* line);
    // Counts again after the current burst of changes.
    void Schedule();
    // Counts now (tests, and the timer).
    void Update();
    // The list holds a search's rows rather than a folder's.
    void SetSearching(bool searching);

private:
    QTreeView* view_;
    FileListProxy& proxy_;
    QPointer<QLabel> line_;
    QTimer timer_;
    bool searching_ = false;
};

}  // namespace salvora::ui
