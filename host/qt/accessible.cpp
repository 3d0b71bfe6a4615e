// Accessible nodes of the host's windows through Qt's accessibility (AT-SPI
// on Linux). The platform draws every control itself, so a window has no
// Qt children: each published host::AccessibleNode becomes an accessible
// object of its own below the window's, at its rectangle, with its role,
// states, value and actions. Actions go back to the platform as
// InputKind::Accessible input; changes are announced as Qt events.
#include <QtGui/QAccessible>
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QAccessibleValueInterface>
#include <QtGui/QWindow>
#include <QtWidgets/QAccessibleWidget>

#include <algorithm>
#include <cstdlib>

#include "host/qt/qt_host_private.h"

namespace host_qt::detail {

namespace {

using host::AccessibleAction;
using host::AccessibleNode;
using host::AccessibleRole;

const QString kPlayAction = QStringLiteral("Play");
const QString kExpandAction = QStringLiteral("Expand");
const QString kCollapseAction = QStringLiteral("Collapse");
const QString kSelectAction = QStringLiteral("Select");

QAccessible::Role RoleOf(AccessibleRole r) {
    switch (r) {
        case AccessibleRole::PushButton: return QAccessible::Button;
        case AccessibleRole::Slider: return QAccessible::Slider;
        case AccessibleRole::PageTab: return QAccessible::PageTab;
        case AccessibleRole::Label: return QAccessible::StaticText;
        case AccessibleRole::Tree: return QAccessible::Tree;
        case AccessibleRole::TreeItem: return QAccessible::TreeItem;
        case AccessibleRole::Link: return QAccessible::Link;
    }
    return QAccessible::StaticText;
}

}  // namespace

// The accessible nodes of one window.
class AccessibleWindow {
public:
    AccessibleWindow(HostWindow* window, QtHost* host) : window_(window), host_(host) {}
    ~AccessibleWindow();

    void SetNodes(const std::vector<AccessibleNode>& nodes);

    HostWindow* Window() const { return window_; }
    const AccessibleNode* Node(std::uint32_t id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &nodes_[it->second];
    }
    QAccessibleInterface* Interface(std::uint32_t id) const;
    std::vector<std::uint32_t> Children(std::uint32_t parent) const {
        std::vector<std::uint32_t> out;
        for (const AccessibleNode& n : nodes_)
            if (n.parent == parent) out.push_back(n.id);
        return out;
    }
    void Act(std::uint32_t id, AccessibleAction action, int value = 0) {
        InputEvent e;
        e.window = window_->Id();
        e.kind = InputKind::Accessible;
        e.key = id;
        e.x = static_cast<int>(action);
        e.y = value;
        host_->Deliver(e);
    }

private:
    HostWindow* window_;
    QtHost* host_;
    std::vector<AccessibleNode> nodes_;
    std::map<std::uint32_t, std::size_t> index_;
    std::map<std::uint32_t, QAccessible::Id> ids_;
};

namespace {

class NodeInterface final : public QAccessibleInterface,
                            public QAccessibleActionInterface,
                            public QAccessibleValueInterface {
public:
    NodeInterface(AccessibleWindow* owner, std::uint32_t id) : owner_(owner), id_(id) {}
    void Detach() { owner_ = nullptr; }

    bool isValid() const override { return owner_ && owner_->Node(id_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner_ ? owner_->Window()->windowHandle() : nullptr; }

    QAccessibleInterface* childAt(int x, int y) const override {
        if (!owner_) return nullptr;
        for (std::uint32_t c : owner_->Children(id_)) {
            QAccessibleInterface* i = owner_->Interface(c);
            if (i && i->rect().contains(x, y)) return i;
        }
        return nullptr;
    }
    QAccessibleInterface* parent() const override {
        const AccessibleNode* n = Node();
        if (!n) return nullptr;
        if (n->parent == 0) return QAccessible::queryAccessibleInterface(owner_->Window());
        return owner_->Interface(n->parent);
    }
    QAccessibleInterface* child(int index) const override {
        if (!owner_ || index < 0) return nullptr;
        const auto kids = owner_->Children(id_);
        return index < static_cast<int>(kids.size()) ? owner_->Interface(kids[static_cast<std::size_t>(index)]) : nullptr;
    }
    int childCount() const override { return owner_ ? static_cast<int>(owner_->Children(id_).size()) : 0; }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!owner_) return -1;
        const auto kids = owner_->Children(id_);
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (owner_->Interface(kids[i]) == child) return static_cast<int>(i);
        return -1;
    }

    QString text(QAccessible::Text t) const override {
        const AccessibleNode* n = Node();
        if (!n) return {};
        switch (t) {
            case QAccessible::Name: return QString::fromStdString(n->name);
            case QAccessible::Description: return QString::fromStdString(n->description);
            case QAccessible::Value:
                return n->role == AccessibleRole::Slider ? QString::number(n->value) : QString();
            default: return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        const AccessibleNode* n = Node();
        if (!n || n->rect.Width() <= 0 || n->rect.Height() <= 0) return {};
        const QPoint origin = owner_->Window()->mapToGlobal(QPoint(0, 0));
        return QRect(origin.x() + n->rect.left, origin.y() + n->rect.top, n->rect.Width(), n->rect.Height());
    }
    QAccessible::Role role() const override {
        const AccessibleNode* n = Node();
        return n ? RoleOf(n->role) : QAccessible::NoRole;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        const AccessibleNode* n = Node();
        if (!n) {
            s.invalid = true;
            return s;
        }
        const bool shown = n->rect.Width() > 0 && n->rect.Height() > 0;
        s.invisible = !shown && n->role != AccessibleRole::TreeItem;
        s.offscreen = !shown;
        s.pressed = n->pressed;
        s.focused = n->focused;
        switch (n->role) {
            case AccessibleRole::PageTab:
                s.checkable = true;
                s.checked = n->checked;
                break;
            case AccessibleRole::TreeItem:
                s.selectable = true;
                s.selected = n->selected;
                s.focusable = true;
                s.expandable = n->expandable;
                s.expanded = n->expandable && n->expanded;
                s.collapsed = n->expandable && !n->expanded;
                break;
            case AccessibleRole::Tree: s.focusable = true; break;
            case AccessibleRole::Link: s.linked = true; break;
            case AccessibleRole::Label: s.readOnly = true; break;
            default: break;
        }
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        const AccessibleNode* n = Node();
        if (!n) return nullptr;
        if (type == QAccessible::ActionInterface && !ActionNames(*n).isEmpty())
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::ValueInterface && n->role == AccessibleRole::Slider)
            return static_cast<QAccessibleValueInterface*>(this);
        return nullptr;
    }

    // ---- actions ------------------------------------------------------------------------
    QStringList actionNames() const override {
        const AccessibleNode* n = Node();
        return n ? ActionNames(*n) : QStringList{};
    }
    QString localizedActionName(const QString& name) const override {
        if (name == pressAction()) return QStringLiteral("Нажать");
        if (name == kPlayAction) return QStringLiteral("Слушать");
        if (name == kExpandAction) return QStringLiteral("Раскрыть");
        if (name == kCollapseAction) return QStringLiteral("Свернуть");
        if (name == kSelectAction) return QStringLiteral("Выбрать");
        if (name == increaseAction()) return QStringLiteral("Больше");
        if (name == decreaseAction()) return QStringLiteral("Меньше");
        return QAccessibleActionInterface::localizedActionName(name);
    }
    void doAction(const QString& name) override {
        const AccessibleNode* n = Node();
        if (!n) return;
        if (name == pressAction()) owner_->Act(id_, AccessibleAction::Press);
        else if (name == kPlayAction) owner_->Act(id_, AccessibleAction::Play);
        else if (name == kExpandAction) owner_->Act(id_, AccessibleAction::Expand);
        else if (name == kCollapseAction) owner_->Act(id_, AccessibleAction::Collapse);
        else if (name == kSelectAction) owner_->Act(id_, AccessibleAction::Select);
        else if (name == setFocusAction()) owner_->Act(id_, AccessibleAction::Focus);
        else if (name == increaseAction() || name == decreaseAction()) {
            const int step = std::max(1, (n->maximum - n->minimum) / 20);
            owner_->Act(id_, AccessibleAction::SetValue,
                        std::clamp(n->value + (name == increaseAction() ? step : -step), n->minimum, n->maximum));
        }
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    // ---- value --------------------------------------------------------------------------
    QVariant currentValue() const override { return Node() ? Node()->value : 0; }
    void setCurrentValue(const QVariant& value) override {
        if (const AccessibleNode* n = Node())
            owner_->Act(id_, AccessibleAction::SetValue, std::clamp(value.toInt(), n->minimum, n->maximum));
    }
    QVariant maximumValue() const override { return Node() ? Node()->maximum : 0; }
    QVariant minimumValue() const override { return Node() ? Node()->minimum : 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    const AccessibleNode* Node() const { return owner_ ? owner_->Node(id_) : nullptr; }
    static QStringList ActionNames(const AccessibleNode& n) {
        switch (n.role) {
            case AccessibleRole::PushButton:
            case AccessibleRole::PageTab:
            case AccessibleRole::Link: return {pressAction()};
            case AccessibleRole::Slider: return {increaseAction(), decreaseAction()};
            case AccessibleRole::TreeItem: {
                QStringList names{kPlayAction, kSelectAction, setFocusAction()};
                if (n.expandable) names << (n.expanded ? kCollapseAction : kExpandAction);
                return names;
            }
            default: return {};
        }
    }

    AccessibleWindow* owner_;
    std::uint32_t id_;
};

// The window itself, with the published nodes as its children.
class WindowInterface final : public QAccessibleWidget {
public:
    WindowInterface(HostWindow* w, QtHost* host) : QAccessibleWidget(w, QAccessible::Window), host_(host) {}
    AccessibleWindow* Nodes() const { return host_->AccessibleOf(static_cast<HostWindow*>(widget())); }
    int childCount() const override {
        AccessibleWindow* a = Nodes();
        return a ? static_cast<int>(a->Children(0).size()) : 0;
    }
    QAccessibleInterface* child(int index) const override {
        AccessibleWindow* a = Nodes();
        if (!a || index < 0) return nullptr;
        const auto kids = a->Children(0);
        return index < static_cast<int>(kids.size()) ? a->Interface(kids[static_cast<std::size_t>(index)]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        AccessibleWindow* a = Nodes();
        if (!a) return -1;
        const auto kids = a->Children(0);
        for (std::size_t i = 0; i < kids.size(); ++i)
            if (a->Interface(kids[i]) == child) return static_cast<int>(i);
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface* c = child(i);
            if (c && c->rect().contains(x, y)) return c;
        }
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        AccessibleWindow* a = Nodes();
        if (!a) return nullptr;
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* c = child(i); c && c->state().focused) return c;
        return nullptr;
    }

private:
    QtHost* host_;
};

QtHost* g_accessibleHost = nullptr;

QAccessibleInterface* Factory(const QString&, QObject* object) {
    auto* w = dynamic_cast<HostWindow*>(object);
    if (!w || !g_accessibleHost) return nullptr;
    return new WindowInterface(w, g_accessibleHost);
}

}  // namespace

AccessibleWindow::~AccessibleWindow() {
    for (auto& [node, id] : ids_) {
        if (auto* i = static_cast<NodeInterface*>(QAccessible::accessibleInterface(id))) i->Detach();
        QAccessible::deleteAccessibleInterface(id);
    }
}

QAccessibleInterface* AccessibleWindow::Interface(std::uint32_t id) const {
    auto it = ids_.find(id);
    return it == ids_.end() ? nullptr : QAccessible::accessibleInterface(it->second);
}

// The events that tell listeners how a node changed.
void Announce(QAccessibleInterface* iface, const AccessibleNode& o, const AccessibleNode& n) {
    if (o.name != n.name) {
        QAccessibleEvent e(iface, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&e);
    }
    if (o.value != n.value || o.maximum != n.maximum) {
        QAccessibleValueChangeEvent e(iface, n.value);
        QAccessible::updateAccessibility(&e);
    }
    QAccessible::State changed;
    changed.pressed = o.pressed != n.pressed;
    changed.checked = o.checked != n.checked;
    changed.selected = o.selected != n.selected;
    changed.expanded = o.expanded != n.expanded;
    changed.collapsed = changed.expanded;
    changed.focused = o.focused != n.focused;
    changed.offscreen = (o.rect.Width() > 0) != (n.rect.Width() > 0);
    if (changed.pressed || changed.checked || changed.selected || changed.expanded || changed.focused ||
        changed.offscreen) {
        QAccessibleStateChangeEvent e(iface, changed);
        QAccessible::updateAccessibility(&e);
    }
    if (n.focused && !o.focused) {
        QAccessibleEvent e(iface, QAccessible::Focus);
        QAccessible::updateAccessibility(&e);
    }
    if (n.selected && !o.selected) {
        QAccessibleEvent e(iface, QAccessible::Selection);
        QAccessible::updateAccessibility(&e);
    }
    if (o.rect != n.rect) {
        QAccessibleEvent e(iface, QAccessible::LocationChanged);
        QAccessible::updateAccessibility(&e);
    }
}

void AccessibleWindow::SetNodes(const std::vector<AccessibleNode>& nodes) {
    // The same nodes in the same order (a value, a name, a state changed):
    // updated in place.
    bool sameNodes = nodes.size() == nodes_.size();
    for (std::size_t i = 0; sameNodes && i < nodes.size(); ++i)
        sameNodes = nodes[i].id == nodes_[i].id && nodes[i].parent == nodes_[i].parent;
    if (sameNodes) {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i] == nodes_[i]) continue;
            auto known = ids_.find(nodes[i].id);
            if (known != ids_.end())
                if (QAccessibleInterface* iface = QAccessible::accessibleInterface(known->second))
                    Announce(iface, nodes_[i], nodes[i]);
            nodes_[i] = nodes[i];
        }
        return;
    }

    std::vector<AccessibleNode> old = std::move(nodes_);
    std::map<std::uint32_t, std::size_t> oldIndex = std::move(index_);
    nodes_ = nodes;
    index_.clear();
    for (std::size_t i = 0; i < nodes_.size(); ++i) index_[nodes_[i].id] = i;

    // Nodes gone: their interfaces go.
    for (auto it = ids_.begin(); it != ids_.end();) {
        if (index_.count(it->first)) {
            ++it;
            continue;
        }
        if (auto* i = static_cast<NodeInterface*>(QAccessible::accessibleInterface(it->second))) i->Detach();
        QAccessible::deleteAccessibleInterface(it->second);
        it = ids_.erase(it);
    }
    bool structure = false;
    for (const AccessibleNode& n : nodes_) {
        auto known = ids_.find(n.id);
        if (known == ids_.end()) {
            ids_[n.id] = QAccessible::registerAccessibleInterface(new NodeInterface(this, n.id));
            structure = true;
            continue;
        }
        QAccessibleInterface* iface = QAccessible::accessibleInterface(known->second);
        const auto was = oldIndex.find(n.id);
        if (!iface || was == oldIndex.end()) continue;
        const AccessibleNode& o = old[was->second];
        if (o.parent != n.parent) structure = true;
        Announce(iface, o, n);
    }
    if (structure) {
        if (QAccessibleInterface* w = QAccessible::queryAccessibleInterface(window_)) {
            QAccessibleEvent e(w, QAccessible::ObjectReorder);
            QAccessible::updateAccessibility(&e);
        }
    }
}

void InstallAccessibility(QtHost* host) {
    g_accessibleHost = host;
    QAccessible::installFactory(Factory);
    // Qt's AT-SPI bridge looks for the accessibility bus on the session bus
    // when it is first asked. With no session bus configured (and no
    // accessibility bus named in AT_SPI_BUS_ADDRESS) that lookup would have
    // libdbus start a bus for the display (autolaunch), which costs the
    // start a process and outlives the player. The bridge is made now with
    // an address libdbus refuses at once; children never see it.
    if (!SessionBusConfigured() && !std::getenv("AT_SPI_BUS_ADDRESS")) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        QAccessible::isActive();
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
}

bool QtHost::AccessibilityActive() { return QAccessible::isActive(); }

void QtHost::SetAccessibleNodes(WindowId id, const std::vector<host::AccessibleNode>& nodes) {
    HostWindow* w = Find(id);
    if (!w) return;
    auto& a = accessible_[w];
    if (!a) a.reset(new AccessibleWindow(w, this));
    a->SetNodes(nodes);
}

AccessibleWindow* QtHost::AccessibleOf(HostWindow* w) {
    auto it = accessible_.find(w);
    return it == accessible_.end() ? nullptr : it->second.get();
}

void QtHost::ForgetAccessible(HostWindow* w) { accessible_.erase(w); }

void AccessibleWindowDelete::operator()(AccessibleWindow* a) const { delete a; }

}  // namespace host_qt::detail
