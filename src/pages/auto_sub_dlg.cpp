/*
 * Sets up the shared switch-and-level dialog for the automatic sub volume decay, whose level word
 * is an integer shown as a percentage and whose default text is "100%".
 */
#include "pages/auto_sub_dlg.h"

#include <algorithm>

#include "context/device_context.h"
#include "protocol/controls.h"
#include "protocol/words.h"

namespace v36 {

CAutoSubDlg::CAutoSubDlg(CAppServices& app, QWidget* parent)
    : CSwitchLevelDlg(ToolDialog::AutoSub, app, parent,
                      {w::autoSubEnable, w::autoSubLevel, QStringLiteral("100%")}) {
    setWindowTitle(pick(app.languageIndex(), "自动超低音量衰减", "Auto SUB vol decay"));
    finish();
}

int CAutoSubDlg::positionFromStore() const {
    return shownPosition(w::autoSubLevel, app_.device().store.params.getInt(w::autoSubLevel));
}

QString CAutoSubDlg::valueFromStore() const {
    return QStringLiteral("%1%").arg(app_.device().store.params.getInt(w::autoSubLevel));
}

QString CAutoSubDlg::valueOfPosition(int p) const {
    // The text is the slider position itself, not the stored value it maps to.
    return QStringLiteral("%1%").arg(p);
}

WordValue CAutoSubDlg::levelOf(int p) const {
    // The integer half carries the level, and the float half stays 0.
    return {static_cast<std::int32_t>(storedOfPosition(w::autoSubLevel, p)), 0.0f};
}

}  // namespace v36
