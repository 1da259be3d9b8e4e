// The program's numbers in one place: commands of the main window and its menus, control ids,
// private window messages, and the numbers of the interface texts that code asks the language
// pack for. Resource numbers of the skin's pictures live in skin/skin.h (shared with the resource
// script); the templates and other resources are named in Resource below.
#pragma once

#include <windows.h>

#include "resource.h"
#include "skin/skin.h"

namespace ids {

// Commands (WM_COMMAND ids) of the main window, its menus, tool buttons and keyboard.
namespace cmd {
constexpr UINT About = 16;          // system command and menus 0, 1, 3
constexpr UINT HideWindow = 1000;   // keep running in the tray
constexpr UINT TabReading = 1004;   // tab buttons, group 1: the reading view
constexpr UINT TabShelf = 1005;     // the bookshelf
constexpr UINT TabUploads = 1058;   // the upload lists
constexpr UINT MenuReading = 1006;  // tool button: menu 1
constexpr UINT MenuMain = 1007;     // tool button: menu 0
constexpr UINT ModeGrid = 1009;     // display mode buttons, group 2
constexpr UINT ModeTable = 1010;
constexpr UINT MenuSort = 1011;  // tool button: menu 2
constexpr UINT SearchBackward = 1021;
constexpr UINT SearchForward = 1022;
constexpr UINT ZoomOut = 1025;
constexpr UINT ZoomIn = 1026;
constexpr UINT PagePrevious = 1041;
constexpr UINT PageNext = 1042;
constexpr UINT DividerGrip = 1043;     // double click on the reading view's divider
constexpr UINT MenuUpload = 1059;      // tool button: menu 8
constexpr UINT UploadRowAdded = 1060;  // the upload queue added a row: end any resize drag
constexpr UINT PostStart = 1061;       // posted to itself at the end of initialisation
constexpr UINT TabContents = 1065;     // left pane tabs of the reading view, group 3
constexpr UINT TabBookmarks = 1067;
constexpr UINT SortShelf = 32803;
constexpr UINT Help = 32808;
constexpr UINT ToggleReadingView = 32843;
constexpr UINT StartUpload = 32867;
constexpr UINT CloseWindow = 32878;
constexpr UINT AddBookmark = 32879;
constexpr UINT SyncBookMarks = 32880;
constexpr UINT OpenBook = 32881;
constexpr UINT BookDetails = 32882;
constexpr UINT QueueDownload = 32883;
constexpr UINT ExpandAll = 32884;
constexpr UINT CollapseAll = 32885;
constexpr UINT DeleteBookmark = 32886;
constexpr UINT GoToBookmark = 32887;
constexpr UINT RenameBookmark = 32888;
constexpr UINT ShowDownloadInFolder = 32889;
constexpr UINT NewNote = 32890;
constexpr UINT DeleteDownload = 32891;
constexpr UINT PauseResumeDownload = 32892;
constexpr UINT SignOut = 32893;
constexpr UINT SyncShelf = 32894;
constexpr UINT RemoveDownloaded = 32897;
constexpr UINT SwitchLanguage = 32898;
constexpr UINT OnlineReader = 32899;
constexpr UINT SelectGrid = 32900;
constexpr UINT SelectTable = 32901;
constexpr UINT StartDownload = 32902;
constexpr UINT ShowBookInFolder = 32930;
constexpr UINT GoToBoxPage = 32931;
constexpr UINT FocusPageBox = 32932;
constexpr UINT FocusSearchBox = 32933;
constexpr UINT SyncAll = 32934;
constexpr UINT StopUpload = 32935;
constexpr UINT ClearUploadQueue = 32936;
constexpr UINT AddUploadDocument = 32937;
constexpr UINT UploadFirst = 32938;  // 32938 to 32945: upload list actions (menus 9, 10)
constexpr UINT UploadLast = 32945;
constexpr UINT ShowGuide = 32946;
constexpr UINT TreeDoubleClick = 0xFFFF;  // the contents tree's double click, to its parent
constexpr UINT TabResults = 1068;         // left pane tab of the reading view: search results
constexpr UINT SearchBook = 1069;    // the search box's Enter and the button beside it: whole book
constexpr UINT ExportMarks = 32947;  // menus 1, 6: the open book's bookmarks and notes to a file
constexpr UINT CopyMarks = 32948;    // menus 1, 6: the same text to the clipboard
constexpr UINT ExportAllMarks = 32949;  // menu 5: every book's bookmarks and notes to a file
constexpr UINT AddLocalBooks = 32950;   // menus 0, 5: books from this computer (the open dialog)
constexpr UINT RemoveLocalBook = 32951;  // menu 5: a local book off this computer's shelf
constexpr UINT UploadLocalBook = 32952;  // menu 5: a local book's original to the upload queue
}  // namespace cmd

// Control ids of the main window's children (buttons share their command numbers above).
namespace ctl {
// Every child of the main window has an id of its own (the tool buttons and tabs use their
// command numbers above).
constexpr int ReaderBookmark = 1014;  // reading header: add a bookmark
constexpr int ReaderNote = 1015;      // reading header: the page's note
constexpr int ReaderContents = 1016;  // reading header: the contents tab
constexpr int VerticalSplit = 1043;   // the divider between the book area and the reading view
constexpr int PageBox = 1050;         // the header's page number box
constexpr int SearchBox = 1051;       // the header's search box
constexpr int ShelfView = 1100;
constexpr int DownloadList = 1101;
constexpr int ContentsTree = 1102;
constexpr int BookmarkList = 1103;
constexpr int PageView = 1104;
constexpr int NoteStrip = 1105;
constexpr int FilterList = 1106;   // the book list's filter rows
constexpr int CommandList = 1107;  // the book list's command rows
constexpr int HorizontalSplit = 1108;
constexpr int PageCountLabel = 1109;
constexpr int HeaderLabel = 1110;
constexpr int TitleLabel = 1111;
constexpr int AuthorLabel = 1112;
constexpr int ReaderPageBox = 1113;  // the reading view's own page box (a window without header)
constexpr int CategoryTree = 0xFFFF;  // the category chooser's tree (takes no single clicks)
constexpr int SearchResults = 1114;   // the reading view's list of a whole-book search
constexpr int SearchCount = 1115;     // the count above it
}  // namespace ctl

// Private window messages. WM_USER is the splitters' and the tray icon's report to the main
// window (its senders are told apart by WPARAM/LPARAM, see DecodeUserMessage); everything else
// the program sends itself is WM_APP + n from here.
namespace msg {
constexpr UINT SplitterOrTray = WM_USER;
constexpr UINT WaitDialogFinish = WM_APP + 0x57;
// The page view to itself, posted when its parent opens: the page is shown from its start once
// the view is on the screen.
constexpr UINT PageViewShown = WM_APP + 0x58;
constexpr UINT GalleryShot = WM_APP + 0x21;
constexpr UINT TrayGallery = WM_USER + 1;

// Who sent a WM_USER to the main window: a splitter or the contents tree report with their own
// window handle in WPARAM; the tray icon reports the mouse message in LPARAM with its icon id in
// WPARAM.
struct UserMessageSender {
    HWND control = nullptr;  // the reporting child, or null for the tray icon
    UINT trayEvent = 0;      // the tray icon's mouse message
};
inline UserMessageSender DecodeUserMessage(HWND receiver, WPARAM wparam, LPARAM lparam) {
    HWND sender = reinterpret_cast<HWND>(wparam);
    if (sender != nullptr && ::IsWindow(sender) && ::IsChild(receiver, sender)) {
        return UserMessageSender{sender, 0};
    }
    return UserMessageSender{nullptr, static_cast<UINT>(lparam)};
}
}  // namespace msg

// Resources other than the skin's pictures.
namespace res {
constexpr UINT FrameTemplate = IDD_FRAME;          // the skinned frame's dialog template
constexpr UINT UpdateTemplate = IDD_FRAME_HIDDEN;  // the update dialog
constexpr UINT ShelfDefault = IDR_SHELF_DEFAULT;
constexpr UINT ExtractorBinary = 226;  // carried extractor, written as "UnPack.bin"
constexpr UINT UpdaterBinary = 228;    // carried updater
}  // namespace res

}  // namespace ids

// Numbers of the interface texts of the language packs (LangText). The packs stay keyed by
// number; code names the text it shows.
enum class TextId : int {
    WindowTitle = 1,
    FilterAll = 2,
    FilterPurchased = 3,
    FilterFree = 4,
    FilterUploads = 5,
    FilterBorrowed = 6,
    CommandStartUpload = 7,
    CommandStopUpload = 8,
    CommandClearQueue = 9,
    InterfaceFont = 10,
    TabShelf = 11,
    TabReading = 12,
    TabUploads = 13,
    TableViewTip = 14,
    GridViewTip = 15,
    TabContents = 16,
    TabBookmarks = 17,
    ColumnTitle = 18,
    ColumnAuthor = 19,
    ColumnLastRead = 20,
    ColumnCategory = 21,
    ColumnAdded = 22,
    ColumnPages = 23,
    ColumnStatus = 24,
    SortButton = 25,
    SearchTitlesTip = 26,
    SearchPageTip = 27,
    PreviousPage = 28,
    NextPage = 29,
    ZoomOut = 30,
    ZoomIn = 31,
    GoToPage = 32,
    Close = 33,
    OK = 34,
    AboutTomelo = 35,
    AboutProductLine = 36,
    AboutCopyright = 37,
    ConfirmDeleteBookmark = 38,
    Cancel = 39,
    AlreadyOnDownloadList = 40,
    ConfirmDeleteDownload = 41,
    SignOutNoReply = 42,
    NoNetwork = 43,
    ShelfSyncFailedPrefix = 44,
    ShelfSyncFailed = 45,
    ShelfSaveFailed = 46,
    ShelfCacheReplaceFailed = 47,
    NotSignedIn = 48,
    ConfirmSignOut = 49,
    SyncingShelf = 50,
    SyncingBookmarks = 51,
    SyncingNotes = 52,
    DownloadFailedPrefix = 53,
    DownloadFailedSuffix = 54,
    SyncingBookMarks = 55,
    LoadingShelf = 56,
    LoadingCovers = 57,
    ReadingMarks = 58,
    BookmarkSyncFailed = 59,
    BookmarkFetchFailedPrefix = 60,
    NoteSyncFailed = 61,
    NoteFetchFailedPrefix = 62,
    FileUnreadable = 63,
    EnterBookName = 64,
    DetailsCaption = 65,
    DetailsName = 66,
    DetailsShare = 67,
    DetailsCategory = 68,
    DetailsTags = 69,
    DetailsSummary = 70,
    DetailsAuthor = 71,
    DetailsAboutAuthor = 72,
    DetailsPublisher = 73,
    DetailsFile = 74,
    CategoryCaption = 75,
    QueueName = 76,
    QueueSize = 77,
    QueueProgress = 78,
    QueueSpeed = 79,
    QueueElapsed = 80,
    QueueTimeLeft = 81,
    QueueAdded = 82,
    UploadTypeRefused = 83,
    UploadFileMissing = 84,
    UploadedName = 85,
    UploadedSize = 86,
    UploadedCategory = 87,
    UploadedShared = 88,
    UploadedTags = 89,
    UploadedSummary = 90,
    UploadedAuthor = 91,
    UploadedAboutAuthor = 92,
    UploadedPublisher = 93,
    UploadedPath = 94,
    Yes = 95,
    No = 96,
    DownloadColumnTitle = 97,
    DownloadColumnFile = 98,
    DownloadColumnAuthor = 99,
    DownloadColumnSize = 100,
    DownloadColumnProgress = 101,
    DownloadColumnSpeed = 102,
    DownloadColumnTimeLeft = 103,
    DownloadColumnPath = 104,
    BookmarkCaption = 105,
    BookmarkNameLabel = 106,
    BookInformation = 107,
    NoteLabel = 108,
    PleaseWait = 109,
    TooManyComputers = 110,
    Continue = 111,
    ConfirmReleasePrefix = 112,
    ConfirmReleaseSuffix = 113,
    ReleaseNoReply = 114,
    ReleaseComputer = 115,
    UnknownReply = 116,
    InvalidRequest = 117,
    AccountMissing = 118,
    IncorrectPassword = 119,
    AccountDisabled = 120,
    AccountNotActivated = 121,
    DeviceInfoIncomplete = 122,
    ClientTooOld = 123,
    AccountLocked = 124,
    DeviceNotSupported = 125,
    ServiceMaintenance = 126,
    AccountFull = 127,
    SignedIn = 128,
    SignedInBound = 129,
    SignedInFirstTime = 130,
    ComputerReleased = 131,
    ComputerNotBound = 132,
    UserMissing = 133,
    SignInAgain = 134,
    ShelfEmptyReply = 135,
    ShelfReceived = 136,
    BadDownloadPosition = 137,
    BookNotOnShelf = 138,
    BookFileMissing = 139,
    BookReceived = 140,
    BookMissing = 141,
    NoBookmarks = 142,
    BookmarksReceived = 143,
    NoNotes = 144,
    NotesReceived = 145,
    CheckingForUpdates = 146,
    UpdateDownloadFailed = 147,
    ConnectingUpdateServer = 148,
    UpdateDownloaded = 149,
    InstallingUpdate = 150,
    UpdateFile = 151,
    ConfirmCancelUpdate = 152,
    LanguageSwitchPrefix = 153,
    LanguageSwitchSuffix = 154,
    WizardTitle = 155,
    WizardFont = 156,
    TermsTitle = 157,
    TermsHint = 158,
    TermsText = 159,
    ConfirmQuitTerms = 160,
    IntroTitle = 161,
    IntroLine1 = 162,
    IntroLine2 = 163,
    IntroLine3 = 164,
    IntroLine4 = 165,
    IntroLine5 = 166,
    SignIn = 167,
    Back = 168,
    ForgotPassword = 169,
    CreateAccount = 170,
    SignInTitle = 171,
    SignInHint = 172,
    NoAccountYet = 173,
    RememberAccountName = 174,
    SignInNote1 = 175,
    SignInNote2 = 176,
    SignInNote3 = 177,
    AccountName = 178,
    Password = 179,
    SignInNoReply = 180,
    SigningIn = 181,
    EnterAccountName = 182,
    EnterPassword = 183,
    Finish = 184,
    Website = 185,
    DoneTitle = 186,
    DoneLine1 = 187,
    DoneVisit = 188,
    DoneLine2 = 189,
    DoneLine3 = 190,
    FetchingAccountPicture = 191,
    AccountPictureFailed = 192,
    UpToDate = 193,
    UpdateAvailable = 194,
    UpdateCaption = 195,
    IAgree = 196,
    ColumnTime = 197,
    DontShowGuide = 198,
    OfferWebsite = 199,
    ReadingButton = 200,
    MenuButton = 201,
    UploadButton = 202,
    FindPrevious = 203,
    FindNext = 204,
    SearchCue = 205,
    AddDocument = 206,
    SelectBookFirst = 207,
    DownloadAskPrefix = 208,
    DownloadAskSuffix = 209,
    ConfirmQuitWizard = 210,
    ConfirmDeleteUpload = 211,
    ClearWhileUploading = 212,
    DeleteWhileUploading = 213,
    ConfirmClearQueue = 214,
    StatePaused = 215,
    StateDownloading = 216,
    StateDownloaded = 217,
    StateNotDownloaded = 218,
    ChooseUploadFile = 219,
    ChooseBookCategory = 220,
    Yes2 = 221,
    No2 = 222,
    FilterAllDocuments = 223,
    FilterRichText = 224,
    StateFailed = 225,
    FileGone = 226,
    NoBookData = 227,
    SystemMenuRestore = 228,
    SystemMenuMinimize = 229,
    PageUnreadable = 230,
    NoteCaption = 231,
    MarksNotSaved = 232,
    DownloadStillRunning = 240,
    BookFileInUse = 241,
    UpdateNotVerified = 260,
    UpdateNotPrepared = 261,
    MarksNotRead = 262,
    DownloadHeldElsewherePrefix = 263,
    DownloadHeldElsewhereSuffix = 264,
    DownloadCutPrefix = 265,
    DownloadStalledPrefix = 266,
    DownloadInterruptedSuffix = 267,
    DownloadStalled = 268,
    SearchBookTip = 269,
    TabSearchResults = 270,
    Searching = 271,
    NoMatches = 272,
    OneMatch = 273,  // "{n}": the number
    Matches = 274,
    PagesUnreadable = 275,
    OnlyFirstListed = 276,
    PageNumber = 277,
    ExportBookmark = 278,
    ExportNote = 279,
    ExportFromAccount = 280,
    ExportMadeHere = 281,
    ExportedOn = 282,
    ExportAllHeading = 283,
    ExportNothing = 284,
    ExportNotWritten = 285,
    ExportDialogTitle = 286,
    ExportMarkdownFiles = 287,
    ExportAllFiles = 288,
    ClipboardFailed = 289,
    SearchHint = 290,
    FilterLocal = 291,            // the filter row of the books added from this computer
    LocalOpenTitle = 292,         // the open dialog's title
    LocalFilesFilter = 293,       // its first filter: every kind the local shelf takes
    LocalAdding = 294,            // the wait dialog's label
    LocalNotAdded = 295,          // heading of the message naming the files not added
    LocalRemoveQuestion = 296,    // "{title}": the book's title
    LocalNotABook = 297,          // reasons a file was not added
    LocalUnreadable = 298,
    LocalDamaged = 299,
    LocalNotWritten = 300,
    LocalUnavailable = 301,
    LocalShelfNotSaved = 302,     // the local shelf file could not be written
    LocalNotRemoved = 303,        // the converted book could not be deleted (open elsewhere)
    LocalAllFiles = 304,          // the open dialog's last filter
    LocalTooLarge = 305,          // a reason: the file is over a limit of the converter
};

// The number of a text for the language pack.
constexpr int Number(TextId id) {
    return static_cast<int>(id);
}
