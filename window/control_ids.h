#pragma once
// Control ids of the main window and its dialogs, all in one place.
namespace salvora::ctl {

inline constexpr int kStatusLine = 1322;
inline constexpr int kProgressCaption = 1187;
inline constexpr int kProgress = 1186;
inline constexpr int kPartitionProgress = 1184;
inline constexpr int kPartitionProgressCaption = 1185;
inline constexpr int kRawProgress = 1218;
inline constexpr int kSaveProgress = 1262;

inline constexpr int kBack = 1144;
inline constexpr int kNext = 1147;
inline constexpr int kSearchPartitions = 1156;
inline constexpr int kStopSearchPartitions = 1157;
inline constexpr int kSave = 1160;
inline constexpr int kPartitionType = 1174;
inline constexpr int kStartSector = 1177;
inline constexpr int kEndSector = 1178;
inline constexpr int kModeText = 1183;

inline constexpr int kBootSectorsCaption = 1194;
inline constexpr int kBootSectorsCount = 1195;
inline constexpr int kDirectoriesCaption = 1196;
inline constexpr int kDirectoriesCount = 1197;

inline constexpr int kSearchEntireDisk = 1203;
inline constexpr int kStopSearching = 1204;
inline constexpr int kCurrentFolderCaption = 1205;
inline constexpr int kCurrentFolder = 1206;

inline constexpr int kStandardSearch = 1171;
inline constexpr int kProfessionalSearch = 1172;
inline constexpr int kRawRecovery = 1173;

// Partition page: the captions of the professional-mode boxes, the search-mode
// caption and LOAD LOG.
inline constexpr int kLoadLog = 1159;
inline constexpr int kStartSectorCaption = 1179;
inline constexpr int kEndSectorCaption = 1180;
inline constexpr int kPartitionTypeCaption = 1181;
inline constexpr int kModeCaption = 1182;
// Every tree of the main window is made with this id; one is visible at a time.
inline constexpr int kTreeControl = 100;

// Raw recovery page.
inline constexpr int kRawEntireDisk = 1213;
inline constexpr int kRawSectorRange = 1214;
inline constexpr int kRawStartSector = 1215;
inline constexpr int kRawEndSector = 1216;
inline constexpr int kRawStartStop = 1217;
inline constexpr int kRawRecoveredFiles = 1219;
inline constexpr int kRawFileTypes = 1220;
inline constexpr int kRawSearchStatus = 1226;
// Check box: also start ZIP archives at headers of version 2.0 and later.
inline constexpr int kRawAnyZip = 1227;

// Recovery Settings dialog (1134) radios.
inline constexpr int kSettingsChainAuto = 1223;
inline constexpr int kSettingsChainFat1 = 1224;
inline constexpr int kSettingsChainFat2 = 1173;
inline constexpr int kSettingsChainContiguous = 1225;
inline constexpr int kSettingsIncludeDeleted = 1237;
inline constexpr int kSettingsExcludeDeleted = 1240;
inline constexpr int kSettingsDeletedOnly = 1238;
inline constexpr int kSettingsSaveSelected = 1245;
inline constexpr int kSettingsSaveAll = 1246;
inline constexpr int kSettingsInvertSelection = 1247;

// NTFS analysis page.
inline constexpr int kResultList = 1145;
inline constexpr int kAnalysisLabelFirst = 1188;  // found counts, range and selection texts
inline constexpr int kAnalysisLabelLast = 1199;
inline constexpr int kAnalysisDisk = 1189;
inline constexpr int kAnalysisRange = 1191;
inline constexpr int kAnalysisFileSystem = 1193;
inline constexpr int kAnalysisMode = 1199;

// The four trees share one place in the window; these ids show and hide each.
inline constexpr int kDiskTreeView = 90001;
inline constexpr int kPartitionTreeView = 90002;
inline constexpr int kFileSystemTreeView = 90003;
inline constexpr int kFolderTreeView = 90004;
inline constexpr int kSaveLog = 1254;

// Elapsed and remaining time beside the analysis bar and the raw page's bar.
inline constexpr int kProgressTimes = 1230;
inline constexpr int kRawProgressTimes = 1231;

// Raw recovery page: the captions of the range boxes.
inline constexpr int kRawStartSectorCaption = 1221;
inline constexpr int kRawEndSectorCaption = 1222;
}  // namespace salvora::ctl

// The Saving dialog (1132) and the hidden count field of the wait dialog (1141).
namespace salvora::savectl {
inline constexpr int kFileName = 1209;
inline constexpr int kFilePath = 1212;
inline constexpr int kFilesCount = 1210;
inline constexpr int kCurrentFile = 1211;
inline constexpr int kMbSaved = 1260;
inline constexpr int kMbToSave = 1261;
inline constexpr int kBar = 1262;
inline constexpr int kTimeRemaining = 1263;
inline constexpr int kTimeElapsed = 1264;
inline constexpr int kWaitCount = 1259;
}  // namespace salvora::savectl
