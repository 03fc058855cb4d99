/*
 * Keeps track of the mode file edited while no unit is connected, and of the recent-files list
 * kept in QSettings. Whether the document is unsaved depends on the path: with a file, the
 * EditPath's clean mark decides; without one, offlineDirty_ decides, and historyChanged sets it
 * while disconnected. open and save run the mode-file reader or writer on the shared ParamStore.
 * They then mark the history clean, keep the absolute path and move it to the front of the recent
 * list, which is written back to settings on every change. While connected_ is true, the title
 * drops the file name and modified() is false.
 */
#include "app/document.h"
#include "app/file_path.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "app/edit_path.h"
#include "protocol/param_store.h"

namespace v36 {

namespace {}  // namespace

ModeDocument::ModeDocument(QSettings& settings, ParamStore& store, EditPath& edits,
                           std::function<bool()> connected, QObject* parent)
    : QObject(parent),
      settings_(settings),
      store_(store),
      edits_(edits),
      connected_(std::move(connected)) {
    // For a document backed by a file, the history's clean mark decides whether it is modified, so
    // a change to that mark redraws the title.
    connect(&edits_, &EditPath::cleanChanged, this, &ModeDocument::titleChanged);
}

void ModeDocument::loadRecentFiles() {
    recent_.clear();
    settings_.beginGroup(QStringLiteral("Recent File List"));
    // The keys run File1 to File10 inside the group. Missing or empty keys are skipped, so File1
    // and File3 alone give a list of two.
    for (int i = 1; i <= kRecentFiles; ++i) {
        const QString file = settings_.value(QStringLiteral("File%1").arg(i)).toString();
        if (!file.isEmpty()) recent_.append(file);
    }
    settings_.endGroup();
}

void ModeDocument::saveRecentFiles() {
    settings_.beginGroup(QStringLiteral("Recent File List"));
    // Removing the empty key clears the whole group first. A list that shrank from ten entries to
    // three then leaves no stale File4 to File10.
    settings_.remove(QString());
    for (int i = 0; i < recent_.size(); ++i)
        settings_.setValue(QStringLiteral("File%1").arg(i + 1), recent_[i]);
    settings_.endGroup();
}

void ModeDocument::addRecentFile(const QString& file) {
    // The absolute path is the key, so a relative name and its absolute form end up as one entry
    // at the front. Entries past kRecentFiles drop off the old end.
    const QString full = QFileInfo(file).absoluteFilePath();
    recent_.removeAll(full);
    recent_.prepend(full);
    while (recent_.size() > kRecentFiles)
        recent_.removeLast();
    saveRecentFiles();
    emit recentFilesChanged(recent_);
}

void ModeDocument::removeRecentFile(const QString& file) {
    // Both forms are removed, because entries are stored absolute but a caller may pass the name
    // as it was given.
    recent_.removeAll(file);
    recent_.removeAll(QFileInfo(file).absoluteFilePath());
    saveRecentFiles();
    emit recentFilesChanged(recent_);
}

bool ModeDocument::hasUnsavedOfflineEdits() const {
    // With a file, undoing back to the saved state counts as saved. Without one, any edit since
    // the last open, save or unsync counts as unsaved.
    return path_.isEmpty() ? offlineDirty_ : !edits_.isClean();
}

void ModeDocument::historyChanged() {
    // Edits made while connected go to the unit, so they never make the document dirty.
    if (connected_()) return;
    const bool was = modified();
    offlineDirty_ = true;
    // The title is redrawn only when the state changes, such as the first edit after a save, not
    // on every later edit.
    if (modified() != was) emit titleChanged();
}

FileResult ModeDocument::open(const QString& file) {
    const FileResult result = loadModeFile(store_, filePath(file));
    // On failure the history, path and recent list are left as they were; the caller shows the
    // error.
    if (!result) return result;
    // The loaded set replaces the store, so the old undo steps no longer fit it. The emptied
    // history is marked clean, so the file counts as saved.
    edits_.clear();
    edits_.setClean();
    offlineDirty_ = false;
    path_ = QFileInfo(file).absoluteFilePath();
    addRecentFile(file);
    emit titleChanged();
    return result;
}

FileResult ModeDocument::save(const QString& file) {
    const FileResult result = saveModeFile(store_, filePath(file));
    if (!result) return result;
    edits_.setClean();
    offlineDirty_ = false;
    path_ = QFileInfo(file).absoluteFilePath();
    addRecentFile(file);
    emit titleChanged();
    return result;
}

void ModeDocument::synchronised(bool keepHistory) {
    // keepHistory is set while offline edits are being pushed to the unit. Their history and the
    // document stay until the push has reached the unit.
    if (keepHistory) return;
    edits_.clear();
    offlineDirty_ = false;
    end();
}

void ModeDocument::end() {
    path_.clear();
    emit titleChanged();
}

QString ModeDocument::title(const QString& program) const {
    if (connected_()) return program;
    // Edits without a unit and without a file are unsaved too.
    if (path_.isEmpty()) return program + QStringLiteral("[*]");
    // "[*]" is where Qt shows the window-modified mark; for example, a path /x/show gives "show[*]
    // - " followed by the program name.
    return QFileInfo(path_).fileName() + QStringLiteral("[*] - ") + program;
}

bool ModeDocument::modified() const {
    // While connected, nothing is ever reported as modified, whatever the history holds.
    return !connected_() && hasUnsavedOfflineEdits();
}

}  // namespace v36
