"""Spell checking in the page's editable fields, with real keys and a real
right-click: a misspelled word gets the engine's guesses at the top of the
context menu, with "Ignore" and "Add to Dictionary"; a correct word gets
none; the language is the user's locale's when its dictionary is installed
(German here), English otherwise. The test host prints each context menu
about to show as a `context-menu` line."""

import json
import unittest

from mervo_e2e import START_URL, HarnessError, ShellTestCase, wait_until

APP_PAGE = """<!doctype html><html><head><title>Mervo spelling</title><style>
body { margin: 0; padding: 120px 40px; }
#field { width: 600px; min-height: 80px; font: 32px sans-serif; border: 1px solid #888; }
</style></head><body><div id="field" contenteditable="true"></div></body></html>"""

SPELLING_ITEMS = ("spelling-guess", "no-guesses", "ignore-spelling", "learn-spelling")


def context_menus(shell):
    return [line[len("context-menu "):].split("|") for line in shell.stdout.splitlines()
            if line.startswith("context-menu ")]


class SpellingTest(ShellTestCase):
    def start_in(self, locale):
        self.server.route(START_URL, APP_PAGE)
        # Only the locale named here, whatever the machine's own is.
        environment = {"LANG": locale, "LC_ALL": "", "LC_MESSAGES": "", "LANGUAGE": ""}
        shell = self.start_shell(environment=environment)
        self.server.wait_for_page_loads(1)
        shell.wait_viewable()
        self.display.xdotool("windowactivate", "--sync", str(shell.window()))
        return shell

    def menu_for_typed_word(self, shell, word):
        """Types word and a space into the emptied field with real keys,
        right-clicks the word, and returns the context menu's items, closing
        the menu."""
        self.evaluate("document.getElementById('field').textContent = ''")
        self.focus_field()
        self.display.type_text(word + " ")
        typed = "(() => { const text = document.getElementById('field').textContent;" \
                " return text.length === %d && text.trim() === %s; })()" % (len(word) + 1, json.dumps(word))
        try:
            wait_until(lambda: self.evaluate(typed), 30, message=f"{word!r} typed into the field")
        except HarnessError:
            held = self.evaluate("document.getElementById('field').textContent")
            self.fail(f"{word!r} typed into the field, which holds {held!r}")
        x, y = self.evaluate(
            "(() => { const range = document.createRange();"
            " const text = document.getElementById('field').firstChild;"
            " range.setStart(text, 0); range.setEnd(text, %d);"
            " const r = range.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]; })()"
            % len(word))
        shown = len(context_menus(shell))
        mark = self.display.mark()
        self.click_field_at(x, y, button=3)
        items = wait_until(lambda: context_menus(shell)[shown:] or None, 30, message="the context menu")[0]
        # The menu's own window is on screen (and holds the keyboard).
        self.display.events.wait_for(lambda e: e.kind == "map" and e.window != shell.window(), 30, mark,
                                     "the context menu's window")
        self.display.key("Escape")
        return items

    def focus_field(self):
        """Clicks into the field until it has the keyboard focus: on a loaded
        machine the first click can reach the window before it takes the focus."""
        where = self.evaluate(
            "(() => { const r = document.getElementById('field').getBoundingClientRect();"
            " return [r.left + 20, r.top + r.height / 2]; })()")
        focused = "document.hasFocus() && document.activeElement === document.getElementById('field')"
        for _ in range(3):
            self.click_field_at(*where)
            try:
                wait_until(lambda: self.evaluate(focused), 10, message="the field to have the focus")
                return
            except HarnessError:
                self.display.xdotool("windowactivate", "--sync", str(self.shell.window()))
        wait_until(lambda: self.evaluate(focused), 10, message="the field to have the focus")

    def click_field_at(self, x, y, button=1):
        g = self.shell.geometry()
        self.display.click(g.x + int(x), g.y + int(y), button)

    def assert_guesses(self, items, word, guess):
        """guess: None for a correct word, "" for a misspelling with any
        guess, else a guess that must be offered."""
        actions = [item.split("=", 1)[0] for item in items]
        if guess is None:
            self.assertFalse(set(actions) & set(SPELLING_ITEMS), f"{word}: {items}")
            return
        # The guesses first, then Ignore and Add to dictionary.
        self.assertEqual(actions[0], "spelling-guess", f"{word}: {items}")
        guesses = [item.split("=", 1)[1] for item in items if item.startswith("spelling-guess=")]
        if guess:
            self.assertIn(guess, guesses, f"{word}: {items}")
        first_other = actions.index(next(a for a in actions if a != "spelling-guess"))
        self.assertEqual(actions[first_other], "-", f"{word}: {items}")
        self.assertIn("ignore-spelling=_Ignore", items)
        self.assertIn("learn-spelling=_Add to Dictionary", items)

    def check_words(self, locale, cases):
        shell = self.start_in(locale)
        for word, guess in cases:
            with self.subTest(locale=locale, word=word):
                self.assert_guesses(self.menu_for_typed_word(shell, word), word, guess)

    def test_english_when_the_locale_names_no_language(self):
        self.check_words("C.UTF-8", [
            ("speling", "spelling"),
            ("spelling", None),
            # German is not checked: a German word is a misspelling here.
            ("Hauss", ""),
        ])

    def test_the_locales_language_when_its_dictionary_is_installed(self):
        self.check_words("de_DE.UTF-8", [
            ("Haus", None),
            ("Hauss", "Haus"),
            ("Wohnung", None),
            # English words are German misspellings now.
            ("house", ""),
        ])


if __name__ == "__main__":
    unittest.main()
