// SPDX-License-Identifier: GPL-2.0-or-later
#include "gui/file_dialog.h"

#include "common/locale.h"

namespace gui {
namespace {

// Keeps the file types and the path of a file dialog and turns the types into its filters. The
// ways of showing the dialog all lead to the virtual Run, which shows nothing here and is
// overridden by the platform. AddFilter fills two parallel lists that BuildFilters later reads by
// index, with these two text numbers naming its general entries.
constexpr int kAllFilesText = 10000;
constexpr int kAllSupportedFilesText = 10001;

}  // namespace

bool FileDialog::ShowModal(Widget* owner, ModalCallbackFn callback, bool enable) {
    return RunWithCallback(owner, callback, enable);
}

bool FileDialog::ShowModalWithPath(Widget* owner, ModalCallbackFn callback,
                                   const common::PathString& path) {
    // Stored unconditionally, so the path stays changed even when the run is refused.
    SetPath(path);
    return RunWithCallback(owner, callback, true);
}

void FileDialog::AddFilter(const common::WideString& extension,
                           const common::WideString& description) {
    if (extension.IsEmpty()) {
        return;
    }
    extensions_.Add(extension);
    // Each accepted type adds one entry to both lists, which keeps index i of one matched to index
    // i of the other.
    descriptions_.Add(description.IsEmpty() ? extension : description);
}

void FileDialog::SetPath(const common::WideString& path) {
    path_.AssignWide(path);
}

bool FileDialog::RunWithPath(Widget* owner, const common::PathString& path) {
    SetPath(path);
    return Run(owner);
}

bool FileDialog::RunWithCallback(Widget* owner, ModalCallbackFn callback, bool enable) {
    return RunThenCall(owner, callback, enable, [&] { return Run(owner); });
}

bool FileDialog::Run(Widget* /*owner*/) {
    // Clears the result of an earlier run, so that it cannot be taken for this one's.
    SetResult(kResultNone);
    return false;
}

// Makes one pass and compares each description only with that of the open group, so descriptions
// A, B, A give three groups.
std::vector<FileFilter> FileDialog::BuildFilters() const {
    std::vector<FileFilter> groups;
    common::WideString allSupported;
    // The open group: its description, the list of its extensions and its patterns.
    const common::StringBase* groupDescription = nullptr;
    common::WideString shown;
    common::WideString patterns;
    const auto closeGroup = [&] {
        // On the first call no group is open and both texts are empty, so nothing is added.
        if (!shown.IsEmpty() || !patterns.IsEmpty()) {
            shown.Append(")");
            groups.push_back({shown, patterns});
        }
        shown = common::WideString();
        patterns = common::WideString();
    };
    for (int i = 0; i < extensions_.Count(); ++i) {
        const common::StringBase* extension = extensions_.Get(i);
        const common::StringBase* description = descriptions_.Get(i);
        if (groupDescription != nullptr && description->CompareAny(*groupDescription) == 0) {
            shown.Append(",*.");
            shown.AppendAny(*extension);
            patterns.Append(";*.");
            patterns.AppendAny(*extension);
        } else {
            closeGroup();
            groupDescription = description;
            // Types img and ima described as "Disk" end up as "Disk (*.img,*.ima)" with the
            // patterns "*.img;*.ima".
            shown.AssignAny(*description);
            shown.Append(" (*.");
            shown.AppendAny(*extension);
            patterns.Assign("*.", -1);
            patterns.AppendAny(*extension);
        }
        // The "*" type would make the combined entry match everything; it still has its own group.
        if (extension->CompareC("*") != 0) {
            if (!allSupported.IsEmpty()) {
                allSupported.Append(";");
            }
            allSupported.Append("*.");
            allSupported.AppendAny(*extension);
        }
    }
    closeGroup();

    // With no types, or only "*" types, the groups are dropped, including any description given
    // for "*".
    if (allSupported.IsEmpty()) {
        common::WideString allFiles = common::CLocale::GetText(kAllFilesText);
        allFiles.Append(" (*.*)");
        return {{allFiles, common::WideString("*.*")}};
    }
    std::vector<FileFilter> filters;
    if (mode_ == kModeOpen) {
        filters.push_back({common::CLocale::GetText(kAllSupportedFilesText), allSupported});
    }
    filters.insert(filters.end(), groups.begin(), groups.end());
    return filters;
}

}  // namespace gui
