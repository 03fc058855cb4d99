/*
 * Keeps one widget in step with one store word. Every store-watcher notice calls refresh, which
 * compares the word's change sequence with the one last shown and reruns the show callback only
 * when they differ, or when forced.
 */
#include "pages/word_binding.h"

#include <utility>

#include "app/page.h"
#include "context/device_context.h"
#include "notices/store_watcher.h"

namespace v36 {

WordBinding::WordBinding(CAppServices& app, int word, std::function<void()> show, QObject* parent)
    : QObject(parent), app_(app), word_(word), show_(std::move(show)) {
    connect(&app_.storeWatcher(), &StoreWatcher::changed, this, [this] { refresh(); });
}

void WordBinding::refresh(bool always) {
    const StoreChanges::Seq changed = app_.device().store.changes.word(word_);
    if (!always && everShown_ && changed == shown_) return;
    shown_ = changed;
    everShown_ = true;
    show_();
}

}  // namespace v36
