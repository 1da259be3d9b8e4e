// The two dialogs a document passes before it is queued: CBookInfo, where the user describes the
// book it will become (file, name, category, tags, introduction, author, author introduction,
// publisher, whether it is shared), and CClsDlg, the category chooser it opens over the
// configuration's category catalogue. Both are skinned frames whose controls are made in code.
// Window thread only; each lives for one modal run on its caller's stack.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "base/handles.h"
#include "ids.h"
#include "reader/dir_tree.h"
#include "ui/controls.h"
#include "ui/size_dlg.h"
#include "upload/upload_item.h"
#include "upload/upload_services.h"

// Control ids of the details dialog's own buttons.
constexpr UINT kChooseFileCommand = 1063;
constexpr UINT kChooseCategoryCommand = 1064;
// Control ids of its fields, numbered in this order from the path field.
constexpr UINT kPathFieldId = 1100;
constexpr UINT kNameFieldId = 1101;
constexpr UINT kCategoryFieldId = 1102;
constexpr UINT kAuthorFieldId = 1105;

// An edit of the details dialog; for the path field, the files dropped on it are seen before the
// edit handles them.
class CDetailsEdit : public CIEdit {
public:
    void SetDropHandler(std::function<void(const std::wstring& path)> handler);

protected:
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    std::function<void(const std::wstring&)> onDrop_;
};

// The category chooser: the catalogue as a tree; a double click on a node chooses it.
class CClsDlg : public CxSizeDlg {
public:
    static constexpr int kWidth = 280;
    static constexpr int kHeight = 306;
    static constexpr RECT kTreeRect{20, 37, 260, 287};

    // anchor: the button that opened it (the dialog opens below it).
    CClsDlg(const UploadServices& services, HWND anchor);
    ~CClsDlg() override;

    const std::wstring& CategoryText() const { return text_; }
    const std::wstring& CategoryQuery() const { return query_; }
    CDirTree& Tree() { return tree_; }

    // The text and the query of a node: its path from the top joined by "-", and
    // "bookCategoryId=k1&level1category=k2&…" of the category numbers on the way.
    static void DescribeNode(HWND tree, HTREEITEM node, std::wstring& text, std::wstring& query);
    // The tree's double click: takes the selected node and closes with OK; nothing without a
    // selection.
    bool ChooseSelected();

protected:
    bool OnInitDialog() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void PaintBackground(HDC dc, int width, int height) override;

private:
    UploadServices services_;
    HWND anchor_;
    CDirTree tree_;
    std::wstring text_;
    std::wstring query_;
};

// The book details dialog.
class CBookInfo : public CxSizeDlg {
public:
    static constexpr int kLeft = 330;
    static constexpr int kTop = 330;
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 400;

    // Choosers that tests replace: a file (empty on Cancel), a category (false on Cancel).
    using FileChooser = std::function<std::wstring(HWND owner)>;
    using CategoryChooser =
        std::function<bool(HWND button, std::wstring& text, std::wstring& query)>;

    CBookInfo(const UploadServices& services, std::wstring path, UploadItem& item);
    ~CBookInfo() override;

    void SetFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }
    void SetCategoryChooser(CategoryChooser chooser) { chooseCategory_ = std::move(chooser); }
    // How the dialog ended: IDOK, IDCANCEL, or 0 while open.
    INT_PTR Outcome() const { return outcome_; }

    // The fields, for the owner's tests.
    CDetailsEdit& PathField() { return path_; }
    CDetailsEdit& NameField() { return name_; }
    CDetailsEdit& CategoryField() { return category_; }
    CDetailsEdit& TagsField() { return tags_; }
    CDetailsEdit& IntroductionField() { return introduction_; }
    CDetailsEdit& AuthorField() { return author_; }
    CDetailsEdit& AuthorIntroductionField() { return authorIntroduction_; }
    CDetailsEdit& PublisherField() { return publisher_; }
    CICheckBox& ShareBox() { return share_; }
    const std::wstring& ChosenQuery() const { return query_; }

    // The commands: the file chooser (1063), the category chooser (1064), a file dropped on the
    // path field.
    void ChooseFile();
    void ChooseCategory();
    void FileDropped(const std::wstring& path);

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) override;
    void PaintBackground(HDC dc, int width, int height) override;

private:
    void Tell(TextId text);
    std::wstring FieldText(const CIEdit& edit) const;
    void Finish(INT_PTR outcome);

    UploadServices services_;
    std::wstring startPath_;
    UploadItem& item_;
    std::wstring query_;  // the category query chosen so far
    INT_PTR outcome_ = 0;
    FileChooser chooseFile_;
    CategoryChooser chooseCategory_;

    CDetailsEdit path_, name_, category_, tags_, introduction_, author_, authorIntroduction_,
        publisher_;
    CIButton fileButton_, categoryButton_, ok_, cancel_;
    CICheckBox share_;
    CIStaticEx labels_[9];
};

// The file name of a path without its folder and extension ("" for a name without a dot).
std::wstring BookNameOfPath(const std::wstring& path);

// Runs the details dialog modally over the owner for the path; true when it ended with OK (the
// item then holds the confirmed details).
bool RunBookInfo(HWND owner, const UploadServices& services, const std::wstring& path,
                 UploadItem& item);
