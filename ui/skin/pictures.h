#pragma once
// The program's own pictures (drawn by scripts/make-pictures.py, built into
// the program as Qt resources) and the skin numbers the windows use for
// them: backgrounds 1320 (main window), 1348 (small dialogs), 1335 (Recovery
// Settings), 1330 (splash); button faces by the numbers of each button's
// normal, pressed and disabled picture.
#include <QIcon>
#include <QString>

#include "ui/skin/skin_picture.h"

namespace salvora::ui {

// Background numbers.
inline constexpr int kMainBackground = 1320;
inline constexpr int kDialogBackground = 1348;
inline constexpr int kSettingsBackground = 1335;
inline constexpr int kSplashBackground = 1330;

// Makes the resources of this library available (safe to call often; every
// class here calls it).
void EnsureUiResources();

// Resource path of a skin number (a background or a button face); empty for
// a number that has no picture.
QString SkinPicturePath(int skinNumber);
SkinPicture SkinPictureOf(int skinNumber);

// Images of the trees (the folder tree's list): 0 volume, 1 disk or
// partition, 2 root item, 3 closed folder, 4 deleted folder, 5 partition,
// 6 "Lost" folder, 7 open folder.
inline constexpr int kTreeImageCount = 8;
QString TreeImagePath(int index);
QIcon TreeImage(int index);

// Images of the file list, by the file kinds' numbers: 1 folder, 2 archive,
// 3 spreadsheet, 4 document, 5 presentation, 6 deleted folder, 7 program,
// 8 font, 9 C++ source, 10 disk detail row, 11 header, 12 web page, 13 help,
// 14 deleted file, 15 PDF, 16 registry, 17 sound, 18 video, 19 file, 20 text.
// 0 is a plain file too.
inline constexpr int kFileKindImageCount = 21;
QString FileKindImagePath(int index);
QIcon FileKindImage(int index);

// The application icon, the splash artwork and the wait animation.
QString AppIconPath();
QIcon AppIcon();
QString SplashPicturePath();
// An animated GIF drawn at twice the size it is shown.
QString WaitAnimationPath();
inline constexpr int kWaitAnimationScale = 2;

}  // namespace salvora::ui
