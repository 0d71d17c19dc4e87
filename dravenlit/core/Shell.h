#pragma once

#include <string>

/** Opens a file, a folder or a web address with the desktop's default action, in a process of its own (web
    links of the interface, manuals, folders). A text with a scheme ("https:", "mailto:") goes as written;
    anything else is a path in the framework's form. Whatever the text holds, the opener gets it as one
    argument, never through a shell. false when the opener could not be started; what it then does is not
    reported. Any thread. */
bool openInShell(const std::string& pathOrAddress);

/** The program that opens ("xdg-open", looked up in $PATH); tests point it at a recorder. An empty text
    restores the default. */
void setShellOpener(const std::string& program);
