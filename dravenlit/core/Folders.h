#pragma once

#include <string>

// Framework paths are UTF-8 texts with '\\' between folders; a system path "/home/a" reads "\home\a".
// They are converted at each system call. Any thread.

/** The user's documents folder, without a trailing backslash. */
std::string myDocumentsFolder();
/** The user's application-data folder with a trailing backslash, then "Dravenlit\", name and "\". */
std::string appDataFolder(const std::string& name);
/** "Software\Dravenlit\" + productName + "\" + major + ".0": the product's key in the settings store. */
std::string registryKeyPath(const std::string& productName, int majorVersion);

/** True when the folder exists or could be made, parents first; a path without any backslash is refused. */
bool createFolderPath(const std::string& path);
/** The part after the last backslash, or the whole text when it has none. */
std::string fileNameOfPath(const std::string& path);
/** The path with a backslash appended unless it is empty or already ends in one. */
std::string withTrailingBackslash(const std::string& path);
/** The name without the part from its last "."; a name without "." stays whole. */
std::string removeExtension(const std::string& name);
/** The name with "_2x" before its last "." (appended when there is none): the image for doubled resolution. */
std::string doubleScaleFileName(const std::string& name);

/** A system path in the framework's form, and back. */
std::string frameworkPathOf(const std::string& systemPath);
std::string systemPathOf(const std::string& frameworkPath);

/** Full conversions; a text that is not valid UTF-8 (or UTF-16) gives the empty text. */
std::u16string utf8ToWide(const std::string& text);
std::string wideToUtf8(const std::u16string& text);
