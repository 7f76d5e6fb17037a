#pragma once
// The views' side of the pages: what the trees and the file list do with the
// user's mouse and keys. The page logic lives in the core (wizard/browse.h,
// wizard/wizard.h); this class turns the widgets' events into its calls and
// carries out what they answer (focus, menus), so the keyboard alone walks
// the whole road.
#include <QMenu>
#include <QObject>
#include <QPointer>

#include "save/open_file.h"
#include "window/window_ops.h"
#include "wizard/browse.h"

class QKeyEvent;
class QModelIndex;
class QPoint;
class QTreeView;
class QWidget;

namespace salvora::ui {

class CWizardDlg;

// Open hands the extracted copy to the desktop as a file URL: the recovered
// name is never part of a command line.
class QtDesktopLauncher : public DesktopLauncher {
public:
    int Open(const std::string& path) override;
    int ChooseApplication(const std::string& path) override;
};

class BrowseView : public QObject {
    Q_OBJECT
public:
    explicit BrowseView(CWizardDlg& window);

    // A left press in the folder tree (kNoItem: beside every item).
    void TreePressed(TreeItem item, TreeHit hit);
    // The user expanded or collapsed a folder item in the view.
    void TreeExpanding(TreeItem item, bool expanding);
    // Double-click, Enter or "Open" on a row of the file list.
    void ListActivated(int row);
    // A key for a control of the window, before the control sees it; true
    // when it was used up here.
    bool KeyPressed(QWidget* control, QKeyEvent* event);
    // The folder tree or the list took the keyboard.
    void FocusEntered(QWidget* control);
    // Context menus of the folder tree and the list (pos: in the viewport).
    void TreeMenuRequested(const QPoint& pos);
    void ListMenuRequested(const QPoint& pos);
    // The select-all command (1161).
    void SelectAll();

    // The context menu on screen, if any.
    QMenu* OpenMenu() const { return menu_; }
    // Tests open files through a launcher of their own.
    void SetLauncher(DesktopLauncher* launcher) { launcher_ = launcher ? launcher : &desktop_; }

private:
    QTreeView* FolderTree() const;
    QTreeView* List() const;
    int ListCurrentRow() const;
    void FocusTo(KeyFocus focus, bool listHotRowZero);
    QMenu* NewMenu();

    CWizardDlg& window_;
    QtDesktopLauncher desktop_;
    DesktopLauncher* launcher_ = &desktop_;
    QPointer<QMenu> menu_;
};

}  // namespace salvora::ui
