// The language of Qt's own dialogs: Russian as the player's texts, whatever
// the desktop's language, unless VELLORA_LANG names another.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/qt/qt_host_private.h"

TEST(QtLanguage, QtsOwnDialogsAreRussianUnlessAskedOtherwise) {
    struct Case {
        const char* lang;  // none: unset
        const char* desktop;
        bool russian;
    } cases[] = {
        {nullptr, "C", true}, {nullptr, "en_US.UTF-8", true}, {"", "de_DE.UTF-8", true},
        {"ru", "C", true},    {"ru_RU", "C", true},           {"en", "ru_RU.UTF-8", false},
    };
    for (const Case& c : cases) {
        if (c.lang)
            setenv("VELLORA_LANG", c.lang, 1);
        else
            unsetenv("VELLORA_LANG");
        setenv("LANG", c.desktop, 1);
        EXPECT_EQ(host_qt::detail::WantsRussian(), c.russian) << (c.lang ? c.lang : "(unset)") << " on " << c.desktop;
    }
    unsetenv("VELLORA_LANG");
}
