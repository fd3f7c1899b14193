// seed_databases.h: demo data for a fresh site.
//
// The "seed_databases" setting names CSV files in the site; each one whose
// database (named after the file, without ".csv") does not exist yet is
// created and filled when the site opens, so a new site shows data at once.
// A file NAME.fields beside NAME.csv declares the fields, one a line:
//
//   FieldName Type [Length] [indexed] [unique] [case-sensitive]
//
// with the engine's type names (Boolean, Integer, UInteger, Float, Number,
// Text, LongText, counter); "#" starts a comment. Without it the CSV's header
// defines text fields. A database that exists is never touched, so what a
// user changed survives a restart.
#ifndef QELHOST_SITE_SEED_DATABASES_H
#define QELHOST_SITE_SEED_DATABASES_H

#include <memory>
#include <string>
#include <vector>

#include "server/engine/engine.h"
#include "server/site/settings.h"

namespace qelhost {

struct SeedField {
    std::string name;
    uint32_t info = 0; // field info word
};

// Reads NAME.fields; false with *error naming the line on a bad one.
bool ReadSeedFieldList(const std::filesystem::path &path, std::vector<SeedField> *fields,
                       std::string *error);

// Creates the seed databases that do not exist. Returns false with *error
// naming the file (and line) when one cannot be created; such a database is
// deleted again, so the next start tries anew instead of keeping half of it.
// *created counts the databases made. engineError says why engine is null.
bool SeedDatabases(const SiteSettings &settings, const std::shared_ptr<Engine> &engine,
                   const std::string &engineError, int *created, std::string *error);

} // namespace qelhost

#endif
