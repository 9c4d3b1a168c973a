#pragma once
// The program from start to end: the application object, the one-copy check, the main
// window and the event loop. main() is only this; the benchmark runs it too.

#include <functional>

class QWidget;
class TForm1;
class TSingleCopy;

class QCoreApplication;
class QLocale;

// Loads Qt's own translations for `locale` (its dialogs and standard buttons) when the
// system has them; the window's own texts stay as they are. Returns whether any loaded.
bool InstallQtTranslations(QCoreApplication &application, const QLocale &locale);

// Brings `form` to the front when another start of the program asks, and opens the file it
// hands over.
void ConnectHandOvers(TSingleCopy &copy, TForm1 &form);

// Runs the program. `beforeShow`, when given, sees the main window just before it is shown.
int RunTravenor(int &argc, char **argv, const std::function<void(QWidget &)> &beforeShow = {});
