/*
 * Forwards the store's change notices from any thread as queued `changed` signals on the watcher's
 * thread, with at most one waiting at a time, and drops the subscription when the watcher is
 * destroyed.
 */
#include "notices/store_watcher.h"

#include <QMetaObject>
#include <QPointer>

namespace v36 {

StoreWatcher::StoreWatcher(ParamStore& store, QObject* parent) : QObject(parent), store_(store) {
    QPointer<StoreWatcher> self(this);
    auto queued = queued_;
    subscription_ = store_.changes.subscribe([self, queued] {
        if (queued->exchange(true)) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, queued] {
                // The flag is cleared before emitting, so a change made while the signal runs
                // queues another one.
                queued->store(false);
                if (self) emit self->changed();
            },
            Qt::QueuedConnection);
    });
}

StoreWatcher::~StoreWatcher() {
    store_.changes.unsubscribe(subscription_);
}

}  // namespace v36
