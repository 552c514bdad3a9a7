"""A switch of language from settings while the home screen is up: back on the home screen every
text it shows (the status text and the window title among them) is in the new language, and
after switching back every text is as it was."""

import steps

# Texts of the home screen that are data, the same in every language.
DATA = {"planStatusValue"}


def home_texts(s):
    ui = s.ui()
    texts = {w.name: w.text for w in ui.main.walk() if w.text and w.on_screen and w.name}
    texts = {name: text for name, text in texts.items() if name not in DATA}
    texts["window title"] = ui.title()
    return texts


def switch_language(s, card, language_title):
    steps.open_menu(s)
    s.click(s.widget(name="menuRow_setting"))
    s.wait(lambda: s.ui().route == "setting", "the settings screen opens")
    s.click(s.widget(name="languageCard"))
    steps.expect_screen(s, "languages", title=steps.ANY_TITLE)
    s.click(s.widget(name=card))
    s.wait(lambda: steps.title_of(s.ui()) == language_title, f"the screen turns {language_title!r}")
    s.shot(card)
    steps.go_home(s)


def run(s):
    steps.first_start(s)
    english = home_texts(s)
    s.check("homeStatusText" in english, f"the home screen shows no status text: {english}")

    switch_language(s, "language_zh_hans", "语言")
    chinese = s.wait(
        lambda: (texts := home_texts(s)) and texts.keys() == english.keys() and texts,
        "the home screen shows the same views again",
    )
    unchanged = {name: text for name, text in chinese.items() if english[name] == text}
    s.check(not unchanged, f"still in English after the switch: {unchanged}")
    s.shot("home-chinese")

    switch_language(s, "language_en", "Language")
    s.wait(lambda: home_texts(s) == english, "the home screen's texts are as before the switch")
    s.shot("home-english")
