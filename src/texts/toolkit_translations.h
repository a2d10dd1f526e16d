#pragma once
// The toolkit's own texts (file and colour dialogs, edit menus) in the language of the program's texts.

#include <QString>

// Installs the toolkit's translation for a locale name ("zh_CN"); "en" and names without one remove it.
// Gives whether a translation is installed now.
bool loadToolkitTranslations(const QString& localeName);
