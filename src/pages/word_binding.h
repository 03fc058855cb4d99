#pragma once

#include <QObject>
#include <functional>

#include "protocol/param_store.h"

namespace v36 {

class CAppServices;

// A widget bound to its word: `show` puts the word's stored value on the
// widget (its range, position and polarity as the control table says), and
// runs again only when that word has changed since it last ran — an edit
// from the window, an undo or redo, a phone's or the broker's edit, a pull
// — as the store's change notices tell. A change to any other word leaves
// the widget alone, so a control the user holds is not reloaded under them.
class WordBinding : public QObject {
    Q_OBJECT

  public:
    WordBinding(CAppServices& app, int word, std::function<void()> show, QObject* parent);

    int word() const { return word_; }
    // Shows the stored value when the word changed since it was last shown;
    // with `always`, shows it whatever changed.
    void refresh(bool always = false);

  private:
    CAppServices& app_;
    int word_;
    std::function<void()> show_;
    StoreChanges::Seq shown_ = 0;
    bool everShown_ = false;
};

}  // namespace v36
