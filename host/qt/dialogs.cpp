// The native dialogs: message boxes, popup menus, the folder chooser.
//
// From the host contract: dialogs are asynchronous; the platform runs its own
// modal loop until the callback has been called, and the callback is called
// from inside a later WaitForEvents, never from the call that opened the
// dialog. A message box answers IDOK, IDCANCEL, IDYES or IDNO; a menu the
// chosen command or 0; the folder chooser true and a host path, or false.
// A dialog that goes with its owner window still answers.
#include <QtCore/QLocale>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <cstdlib>
#include <cstring>

#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

bool WantsRussian() {
    // Every text of the player is Russian: Qt's own dialogs (the folder
    // chooser) follow it whatever the desktop's language, unless
    // VELLORA_LANG names another.
    const char* lang = std::getenv("VELLORA_LANG");
    if (lang && *lang) return std::strncmp(lang, "ru", 2) == 0;
    return true;
}

void QtHost::OpenMessageBox(const host::MessageBoxParams& params, std::function<void(int)> done) {
    constexpr int kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7;
    auto* box = new QMessageBox(Find(params.owner));
    box->setWindowTitle(QString::fromUtf8(params.caption.c_str()));
    box->setText(QString::fromUtf8(params.text.c_str()));
    switch (params.type & 0xF0u) {
        case 0x10: box->setIcon(QMessageBox::Critical); break;     // MB_ICONHAND
        case 0x20: box->setIcon(QMessageBox::Question); break;     // MB_ICONQUESTION
        case 0x30: box->setIcon(QMessageBox::Warning); break;      // MB_ICONEXCLAMATION
        case 0x40: box->setIcon(QMessageBox::Information); break;  // MB_ICONASTERISK
        default: break;
    }
    // The product speaks Russian whatever translations are installed.
    struct Button {
        const char* text;
        int id;
        QMessageBox::ButtonRole role;
    };
    std::vector<Button> buttons;
    switch (params.type & 0x0Fu) {
        case 1: buttons = {{"ОК", kIdOk, QMessageBox::AcceptRole}, {"Отмена", kIdCancel, QMessageBox::RejectRole}}; break;
        case 3:
            buttons = {{"Да", kIdYes, QMessageBox::YesRole},
                       {"Нет", kIdNo, QMessageBox::NoRole},
                       {"Отмена", kIdCancel, QMessageBox::RejectRole}};
            break;
        case 4: buttons = {{"Да", kIdYes, QMessageBox::YesRole}, {"Нет", kIdNo, QMessageBox::NoRole}}; break;
        default: buttons = {{"ОК", kIdOk, QMessageBox::AcceptRole}}; break;
    }
    auto ids = std::make_shared<std::map<QAbstractButton*, int>>();
    int fallback = buttons.size() == 1 ? kIdOk : kIdNo;
    QPushButton* first = nullptr;
    for (const Button& b : buttons) {
        QPushButton* pb = box->addButton(QString::fromUtf8(b.text), b.role);
        if (!first) first = pb;
        (*ids)[pb] = b.id;
        if (b.id == kIdCancel) {
            box->setEscapeButton(pb);
            fallback = kIdCancel;
        }
    }
    if (buttons.size() == 1) box->setEscapeButton(first);
    box->setDefaultButton(first);
    box->setAttribute(Qt::WA_DeleteOnClose, false);
    auto answered = std::make_shared<bool>(false);
    auto report = std::make_shared<std::function<void(int)>>(std::move(done));
    QObject::connect(box, &QMessageBox::finished, box, [this, box, ids, fallback, answered, report](int) {
        auto it = ids->find(box->clickedButton());
        const int result = it == ids->end() ? fallback : it->second;
        *answered = true;
        callbacks_.push_back([report, result] { (*report)(result); });
        box->deleteLater();
    });
    // A box that goes with its owner window still answers, so the platform's
    // modal loop ends.
    QObject::connect(box, &QObject::destroyed, [this, answered, report, fallback] {
        if (*answered) return;
        *answered = true;
        callbacks_.push_back([report, fallback] { (*report)(fallback); });
    });
    box->open();
    FlushX();
}

void QtHost::OpenPopupMenu(WindowId owner, int screenX, int screenY, const std::vector<host::MenuItem>& items,
                           std::function<void(unsigned)> done) {
    auto* menu = new QMenu(Find(owner));
    auto chosen = std::make_shared<unsigned>(0);
    for (const host::MenuItem& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QString::fromUtf8(item.text.c_str()));
        if (item.checked) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        a->setEnabled(!item.grayed);
        const unsigned cmd = item.command;
        QObject::connect(a, &QAction::triggered, menu, [chosen, cmd] { *chosen = cmd; });
    }
    // Qt hides the menu before it triggers the chosen action: report the
    // choice one turn later.
    QObject::connect(menu, &QMenu::aboutToHide, menu, [this, menu, chosen, done = std::move(done)] {
        QTimer::singleShot(0, [this, chosen, done] {
            const unsigned cmd = *chosen;
            callbacks_.push_back([done, cmd] { done(cmd); });
        });
        menu->deleteLater();
    });
    menu->popup(QPoint(screenX, screenY));
    FlushX();
}

void QtHost::OpenFolderChooser(const host::FolderParams& params, std::function<void(bool, std::string)> done) {
    auto* dlg = new QFileDialog(Find(params.owner), QString::fromUtf8(params.title.c_str()),
                                QString::fromUtf8(params.initial.c_str()));
    dlg->setOption(QFileDialog::DontUseNativeDialog, true);
    dlg->setFileMode(QFileDialog::Directory);
    dlg->setOption(QFileDialog::ShowDirsOnly, !params.includeFiles);
    dlg->setAcceptMode(QFileDialog::AcceptOpen);
    auto answered = std::make_shared<bool>(false);
    auto report = std::make_shared<std::function<void(bool, std::string)>>(std::move(done));
    QObject::connect(dlg, &QFileDialog::finished, dlg, [this, dlg, answered, report](int result) {
        const QStringList files = dlg->selectedFiles();
        const bool ok = result == QDialog::Accepted && !files.isEmpty();
        const std::string path = ok ? files.front().toUtf8().toStdString() : std::string();
        *answered = true;
        callbacks_.push_back([report, ok, path] { (*report)(ok, path); });
        dlg->deleteLater();
    });
    QObject::connect(dlg, &QObject::destroyed, [this, answered, report] {
        if (*answered) return;
        *answered = true;
        callbacks_.push_back([report] { (*report)(false, std::string()); });
    });
    dlg->open();
    FlushX();
}

}  // namespace host_qt::detail
