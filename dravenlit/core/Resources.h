#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

/** The exception of resource access: a named embedded file that is nowhere to be found. */
class EResource : public std::runtime_error {
public:
    EResource() : std::runtime_error("Resource not found") {}
};

// Embedded data files are found by name: first in the process-wide table (by the whole name, as written),
// then among the module's data resources (by the name without its ending, in any case: "Knob_2x.png" is the
// resource "KNOB_2X"). The module is the plug-in library, or the program, that links the framework; each has
// its own resources, built in with dravenlit_embed_resources. Any thread.

/** Puts a file into the process-wide table, replacing one of the same name. The framework itself never does:
    it is for a product that carries files outside its module, and for tests. */
void setEmbeddedFile(const std::string& name, std::string bytes);
/** false when the table had no file of that name. */
bool removeEmbeddedFile(const std::string& name);

/** Adds a data resource to this module; the code that dravenlit_embed_resources generates calls it while the
    module loads. The bytes must live as long as the module. false, with the first kept, when the name (in any
    case) is taken. */
bool registerDataResource(std::string_view name, const unsigned char* bytes, std::size_t size);

/** The module's data resource named by name without its ending, in any case; the bytes live as long as the
    module. nullopt when it has none. */
std::optional<std::string_view> findDataResource(const std::string& name);
/** True when the table or the module's data resources have the file. */
bool resourceExists(const std::string& name);
/** A stream over a copy of the file's bytes, from the table, else from the module's data resources; the
    caller owns it. Throws EResource when neither has it. */
std::unique_ptr<std::istream> loadResourceData(const std::string& name);

/** The file of the module that holds this code (the plug-in library, else the program) in the framework's
    form, whole however long; empty when the system cannot tell. */
std::string moduleFileName();
