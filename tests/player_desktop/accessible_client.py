#!/usr/bin/python3
# An AT-SPI client (pyatspi, as a screen reader uses it) on the real player:
# every command element by its Russian name and role, the sliders with their
# values, the tabs with their checked state, the read-out and captions as
# labels, the book tree's rows with their names, levels and states; Play
# through its action moves the read-out, a row's Play action starts its
# track, the volume slider takes a value, a tab's action shows its panel.
# Prints what failed and exits 1, or exits 0.
import sys
import time

import pyatspi

failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append("%s %s" % (what, detail))


def wait(pred, seconds=15):
    end = time.time() + seconds
    while time.time() < end:
        try:
            v = pred()
            if v:
                return v
        except Exception:
            pass
        time.sleep(0.2)
    return None


def player():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app and app.name == "vellora":
            for j in range(app.childCount):
                w = app.getChildAtIndex(j)
                if w and w.name == "Vellora" and w.childCount > 20:
                    return w
    return None


window = wait(player, 30)
if not window:
    print("the player's window is not on the accessibility bus")
    sys.exit(1)


def children(o):
    return [o.getChildAtIndex(i) for i in range(o.childCount)]


def by_name(name, role=None):
    for c in children(window):
        if c.name == name and (role is None or c.getRoleName() == role):
            return c
    return None


def states(o):
    return {pyatspi.stateToString(s) for s in o.getState().getStates()}


commands = [
    "Предыдущий трек", "Назад на пять секунд", "Воспроизведение", "Пауза", "Стоп", "Вперёд на пять секунд",
    "Следующий трек", "Добавить закладку", "Прокрутить содержание вверх", "Прокрутить содержание вниз",
    "Прокрутить содержание влево", "Прокрутить содержание вправо", "Прокрутить текст вверх",
    "Прокрутить текст вниз", "О программе", "Маленькое окно", "Свернуть", "Закрыть", "Анкета слушателя",
]
for name in commands:
    o = by_name(name, "push button")
    check("push button", o is not None, name)
    if o:
        check("press action of", o.queryAction().getName(0) == "Press", name)
for name in ["Громкость", "Позиция в треке"]:
    check("slider", by_name(name, "slider") is not None, name)
tabs = {name: by_name(name, "page tab") for name in ["Об авторе", "Аннотация", "Новинки"]}
for name, tab in tabs.items():
    check("page tab", tab is not None, name)
check("the author tab is shown", tabs["Об авторе"] and "checked" in states(tabs["Об авторе"]))

# Rectangles are where the skin draws the element (client 268,448 35x26).
play = by_name("Воспроизведение", "push button")
ext = play.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
check("Play's rectangle", (ext.x, ext.y, ext.width, ext.height) == (268, 448, 35, 26), str(ext))

tree = by_name("Содержание", "tree")
check("book tree", tree is not None)
rows = {}


def walk(o, level):
    for c in children(o):
        rows[c.name] = (c, level)
        walk(c, level + 1)


walk(tree, 1)
check("chapter row", rows.get("Глава 1. Дорога на север", (None, 0))[1] == 1)
check("track row level", rows.get("Поезд", (None, 0))[1] == 2)
check("bookmarks folder", "Закладки" in rows)
chapter = rows["Глава 1. Дорога на север"][0]
check("chapter collapsed", {"expandable", "collapsed"} <= states(chapter), str(states(chapter)))
first = rows["Сорокина Губа"][0]
check("first track selected", "selected" in states(first), str(states(first)))


def label(description):
    for c in children(window):
        if c.getRoleName() == "label" and c.description == description:
            return c
    return None


readout = label("Время")
check("read-out label", readout is not None)

# Play through its action: the read-out moves.
act = play.queryAction()
act.doAction(0)
check("the read-out shows a time after Play", wait(lambda: readout.name not in ("", None)) is not None)
t0 = readout.name
check("the read-out moves", wait(lambda: readout.name != t0, 10) is not None, t0)
check("Play shows itself pressed", wait(lambda: "pressed" in states(play)) is not None)

# A row's Play action: its track plays, its chapter opens.
train = rows["Поезд"][0]
names = [train.queryAction().getName(i) for i in range(train.queryAction().nActions)]
train.queryAction().doAction(names.index("Play"))
caption = label("Трек")
check("the track caption after a row's Play", wait(lambda: caption.name == "Поезд") is not None, caption.name)
check("the chapter opened", wait(lambda: "expanded" in states(chapter)) is not None, str(states(chapter)))
check("the row selected", wait(lambda: "selected" in states(train)) is not None)

# The volume slider takes a value.
volume = by_name("Громкость", "slider").queryValue()
check("volume range", volume.maximumValue == 100, str(volume.maximumValue))
volume.currentValue = 40
check("volume value", wait(lambda: abs(volume.currentValue - 40) <= 1) is not None, str(volume.currentValue))

# A tab's action shows its panel.
tabs["Аннотация"].queryAction().doAction(0)
check("the announcement tab is shown", wait(lambda: "checked" in states(tabs["Аннотация"])) is not None)
check("the author tab is not", "checked" not in states(tabs["Об авторе"]))

# The About dialog: its links are links named for what they open; OK closes it.
by_name("О программе", "push button").queryAction().doAction(0)


def about():
    app = window.parent
    for j in range(app.childCount):
        w = app.getChildAtIndex(j)
        if w and any(c.getRoleName() == "link" for c in children(w)):
            return w
    return None


dialog = wait(about)
check("the About dialog with links", dialog is not None)
if dialog:
    links = {c.name: c.description for c in children(dialog) if c.getRoleName() == "link"}
    check("three links", sorted(links) == sorted(["Сайт издательства", "Почта издательства", "Почта для читателей"]),
          str(links))
    check("the site's target", links.get("Сайт издательства", "").startswith("http"), str(links))
    check("a mail target", links.get("Почта издательства", "").startswith("mailto:"), str(links))
    ok = [c for c in children(dialog) if c.getRoleName() == "push button" and c.name == "OK"]
    check("OK button", len(ok) == 1)
    if ok:
        ok[0].queryAction().doAction(0)
        check("OK closes the dialog", wait(lambda: about() is None) is not None)

for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
