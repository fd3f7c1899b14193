// transfers_page.cpp: list, download, upload and delete transfer files.
//
// An upload that would replace a file is kept aside under a random token in
// SITE/.qel/uploads/ and the page asks; the answer moves it into place or
// drops it. Uploads left unanswered for an hour are removed.
#include "server/pages/transfers_page.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <random>
#include <system_error>

#include "server/common/form_decoding.h"
#include "server/common/path_gate.h"
#include "server/common/text_utilities.h"
#include "server/engine/csv.h"
#include "server/pages/admin_frame.h"
#include "server/site/site.h"

namespace qelhost {

namespace fs = std::filesystem;

namespace {

// The posted form as the request decoded it once (its bodies are not
// copied again: an upload is held as received and as decoded, no more).
struct Arguments {
    // Held by reference: an Arguments must not outlive the PageContext it was built from.
    // TransfersPage makes one on its stack per request and passes it down to the handlers.
    const ArgumentList &values;
    const std::vector<std::string> &fileNames; // parallel to values (multipart only)

    const NameValue *Find(std::string_view name) const
    {
        for (const NameValue &item : values)
            if (item.name == name)
                return &item;
        return nullptr;
    }
    // A missing argument and an empty one read the same here. Delete counts on it: no "confirm"
    // gives "", which means the question is still to be asked.
    std::string Get(std::string_view name) const
    {
        const NameValue *item = Find(name);
        return item ? item->value : std::string();
    }
    std::string FileNameOf(std::string_view name) const
    {
        // Pairs the lists by index. The second bound matters for a form that was not multipart,
        // where fileNames may be shorter than values or empty; the answer is then "".
        for (size_t i = 0; i < values.size() && i < fileNames.size(); ++i)
            if (values[i].name == name)
                return fileNames[i];
        return {};
    }
};

std::string PercentEncode(std::string_view text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            // High half first: the byte 0xE9 gives index 14, then 9, hence "%E9". The bytes are
            // read as unsigned so that the index stays within 0 to 15.
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A file name as the error log takes text (Latin-1 with references): names
// are UTF-8 when they are valid UTF-8, else Latin-1.
std::string AsStoredText(const std::string &name)
{
    std::string stored;
    return Utf8ToStored(name, &stored) ? stored : name;
}

std::string SizeText(uintmax_t bytes)
{
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string ModifiedText(const fs::path &file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return "";
    std::tm parts{};
    gmtime_r(&info.st_mtime, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

void Page(HttpReply *reply, int status, const SiteSettings &settings, const std::string &title,
          const std::string &content)
{
    AdminPage(settings, title, content, status, reply);
}

// An error screen: what went wrong, in words, and the way back.
void ErrorPage(HttpReply *reply, int status, const SiteSettings &settings, const std::string &text)
{
    Page(reply, status, settings, "Transfer files",
         "<p class=\"qel-error\" role=\"alert\">" + HtmlEncode(text) + "</p>\r\n<p><a href=\"" +
             std::string(kTransfersPage) + "\">Back to the transfer files</a></p>\r\n");
}

std::string HiddenField(std::string_view name, std::string_view value)
{
    return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" +
           HtmlEncode(value) + "\">";
}

// Every regular file under the folder that a transfer may open (none in a
// state folder the transfer folder holds), as names relative to it, sorted.
std::vector<std::string> ListFiles(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
        end;
    // A folder that cannot be opened gives an empty list; an error in mid-walk ends it with the
    // names found so far.
    for (; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec so that one unreadable entry is skipped instead of ending the walk.
        std::error_code statError;
        if (!it->is_regular_file(statError))
            continue;
        std::string name = it->path().lexically_relative(folder).generic_string();
        if (name.find(".tmp-") != std::string::npos)
            continue; // an export being written
        fs::path resolved;
        if (!GateTransferPath(folder, name, AbsoluteNames::Refused, &resolved, nullptr))
            continue;
        names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Also the closing screen of Upload, Replace and Delete, which pass what happened as notice. It is
// plain text and is encoded here, so callers must not encode it first.
void ListPage(Site &site, HttpReply *reply, const std::string &notice)
{
    const SiteSettings &settings = site.Settings();
    std::error_code ec;
    fs::create_directories(settings.transferFolder, ec);
    const fs::path folder = fs::weakly_canonical(settings.transferFolder, ec);
    std::string content;
    if (!notice.empty())
        content += "<p class=\"qel-notice\" role=\"status\">" + HtmlEncode(notice) + "</p>\r\n";
    content +=
        "<p>The files that export writes and import reads. Names are relative to the transfer folder.</p>\r\n";
    std::vector<std::string> names = ListFiles(folder);
    if (names.empty()) {
        content += "<p>There are no files yet.</p>\r\n";
    } else {
        content += "<table>\r\n<tr><th>Name</th><th>Size</th><th>Changed</th><th></th></tr>\r\n";
        for (const std::string &name : names) {
            // A file can vanish between the walk and this line. The call then returns the largest
            // uintmax_t value, so sizeError is tested before the size is shown and the cell stays
            // empty.
            std::error_code sizeError;
            uintmax_t size = fs::file_size(folder / name, sizeError);
            // PercentEncode leaves no character that HTML treats specially, so the link needs no
            // HtmlEncode, unlike the visible name. The Delete button posts no "confirm", so Delete
            // asks first.
            content += "<tr><td><a href=\"" + std::string(kTransfersPage) +
                       "?download=" + PercentEncode(name) + "\">" + HtmlEncode(name) +
                       "</a></td><td>" + (sizeError ? "" : SizeText(size)) + "</td><td>" +
                       ModifiedText(folder / name) + "</td><td><form method=\"post\" action=\"" +
                       kTransfersPage + "\">" + HiddenField("action", "delete") +
                       HiddenField("name", name) +
                       "<input type=\"submit\" value=\"Delete\"></form></td></tr>\r\n";
        }
        content += "</table>\r\n";
    }
    content +=
        "<h2>Upload a file</h2>\r\n<form method=\"post\" action=\"" + std::string(kTransfersPage) +
        "\" enctype=\"multipart/form-data\">\r\n" + HiddenField("action", "upload") +
        "\r\n<p><label>File <input type=\"file\" name=\"file\"></label></p>\r\n"
        "<p><label>Save as <input type=\"text\" name=\"name\"></label> (empty: the file's own name)</p>\r\n"
        "<p><input type=\"submit\" value=\"Upload\"> at most " +
        SizeText(settings.maxUploadBytes) + "</p>\r\n</form>\r\n";
    Page(reply, 200, settings, "Transfer files", content);
}

// Resolves a transfer name; on refusal fills the reply with the reason.
bool Resolve(Site &site, const std::string &name, fs::path *path, HttpReply *reply)
{
    std::string resolved, why;
    if (!ResolveTransferPath(site.Settings().transferFolder, name, &resolved, &why)) {
        ErrorPage(reply, 400, site.Settings(),
                  "The name \"" + name + "\" cannot be used for a transfer file: " + why + ".");
        return false;
    }
    *path = resolved;
    return true;
}

// Resolve, for a transfer file that must be there: 404 when it is not.
bool ResolveExisting(Site &site, const std::string &name, fs::path *path, HttpReply *reply)
{
    if (!Resolve(site, name, path, reply))
        return false;
    std::error_code ec;
    if (!fs::is_regular_file(*path, ec)) {
        ErrorPage(reply, 404, site.Settings(), "There is no transfer file named \"" + name + "\".");
        return false;
    }
    return true;
}

void Download(Site &site, const std::string &name, HttpReply *reply)
{
    fs::path path;
    if (!ResolveExisting(site, name, &path, reply))
        return;
    std::error_code ec;
    reply->status = 200;
    const std::string base = path.filename().string();
    reply->contentType = EqualsIgnoreCase(path.extension().string(), ".csv")
                             ? "text/csv"
                             : "application/octet-stream";
    // The fallback name for clients that do not read filename*: a quote or backslash would break
    // the quoted string. It works on bytes, so an "é" held as two UTF-8 bytes becomes two
    // underscores.
    std::string plain;
    for (unsigned char c : base)
        plain += (c < 0x20 || c >= 0x7F || c == '"' || c == '\\') ? '_' : char(c);
    // Names are bytes: UTF-8 when they are valid UTF-8, else Latin-1 (as a
    // Latin-1 form or the module names them).
    std::string utf8Name, stored;
    // The call serves as a validity test; what it stores is not used. A lone byte 0xE9 is not
    // valid UTF-8, so it is read as Latin-1 and leaves as %C3%A9.
    utf8Name = Utf8ToStored(base, &stored) ? base : StoredToUtf8(base.data(), base.size());
    reply->headers.emplace_back("Content-Disposition", "attachment; filename=\"" + plain +
                                                           "\"; filename*=UTF-8''" +
                                                           PercentEncode(utf8Name));
    reply->headers.emplace_back("Cache-Control", "no-store");
    reply->headers.emplace_back("X-Content-Type-Options", "nosniff");
    reply->file = path;
    reply->fileSize = fs::file_size(path, ec);
}

// Why a name cannot be given to an uploaded file, or "": control characters
// (a line break or tab in a file name breaks every listing and log) and more
// than one folder level ("reports/june.csv" may be made, "a/b/c.csv" not).
std::string UploadNameProblem(std::string_view name)
{
    // Unsigned matters: where char is signed, the bytes of an accented letter would be negative,
    // fall below 0x20 and get the name refused.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return "it holds a control character";
    size_t slashes = 0;
    for (char c : name)
        slashes += c == '/';
    if (slashes > 1)
        return "an upload may make at most one folder level (\"folder/name.csv\")";
    return {};
}

fs::path UploadFolder(Site &site)
{
    return site.Settings().stateFolder / "uploads";
}

// Drops uploads kept aside for more than an hour.
void RemoveStaleUploads(const fs::path &folder)
{
    std::error_code ec;
    // Runs from Upload alone, so a kept file can outlast the hour until the next upload comes;
    // Replace still accepts it in the meantime.
    const auto limit = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code timeError;
        // On failure last_write_time returns the earliest time there is, which is below the limit,
        // so without the timeError test a file that could not be examined would be removed. The
        // test stands second because the call sets it.
        if (it->last_write_time(timeError) < limit && !timeError)
            fs::remove(it->path(), timeError);
    }
}

// 32 digits of 4 random bits give 128 bits. Length and alphabet must agree with ValidToken, or
// Replace would turn down the tokens made here.
std::string NewToken()
{
    std::random_device random;
    static const char kHex[] = "0123456789abcdef";
    std::string token;
    for (int i = 0; i < 32; ++i)
        token += kHex[random() & 15];
    return token;
}

// Replace joins the token to a path, so the form is fixed here: with hex digits alone it can hold
// no slash or dot.
bool ValidToken(const std::string &token)
{
    return token.size() == 32 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Moves a kept upload into place (replacing what is there).
bool MoveIntoPlace(const fs::path &from, const fs::path &to, std::string *why)
{
    // When this works the target changes in one step, and a reader sees the old file or the new
    // one, not half of each. If both ways fail, the kept file is still there for the caller to
    // deal with.
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    // Another file system: copy, then drop the kept one.
    ec.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        *why = ec.message();
        return false;
    }
    // The target is complete by now, so a failure here is not reported; the leftover falls to
    // RemoveStaleUploads.
    fs::remove(from, ec);
    return true;
}

// Refuses what it can before writing, then stores the body under a token whether or not the name
// is taken. A free name has the kept file moved into place at once; a taken one leaves it waiting,
// and Replace finishes the work from the token.
void Upload(Site &site, const std::string &pagePath, const Arguments &args, HttpReply *reply)
{
    const SiteSettings &settings = site.Settings();
    const NameValue *file = args.Find("file");
    std::string original = args.FileNameOf("file");
    // An empty file passes as long as it came with a file name; a file field left blank has
    // neither name nor contents.
    if (!file || (original.empty() && file->value.empty())) {
        ErrorPage(reply, 400, settings, "Choose a file to upload.");
        return;
    }
    if (file->value.size() > settings.maxUploadBytes) {
        ErrorPage(reply, 413, settings,
                  "The file is larger than this site accepts (" +
                      SizeText(settings.maxUploadBytes) + ", the setting max_upload_size).");
        return;
    }
    std::string name(Trim(args.Get("name")));
    if (name.empty())
        name = original;
    // Checked before Resolve and shown through OneLine, since the name may hold the very line
    // break it is refused for.
    std::string refused = UploadNameProblem(name);
    if (!refused.empty()) {
        ErrorPage(reply, 400, settings,
                  "The name \"" + OneLine(name) + "\" cannot be used for an upload: " + refused +
                      ".");
        return;
    }
    fs::path target;
    if (!Resolve(site, name, &target, reply))
        return;
    std::error_code ec;
    // Without this a folder would reach the exists test below, and the visitor would be asked
    // whether to replace it.
    if (fs::is_directory(target, ec)) {
        ErrorPage(reply, 409, settings,
                  "\"" + name + "\" is a folder of the transfer folder; choose another name.");
        return;
    }
    const fs::path kept = UploadFolder(site);
    fs::create_directories(kept, ec);
    RemoveStaleUploads(kept);
    const std::string token = NewToken();
    const fs::path keptFile = kept / token;
    {
        std::ofstream out(keptFile, std::ios::binary | std::ios::trunc);
        out.write(file->value.data(), std::streamsize(file->value.size()));
        // Buffered bytes may be written as late as the close, so a full disk can first show here;
        // the test must follow it.
        out.close();
        if (!out) {
            fs::remove(keptFile, ec);
            ErrorPage(reply, 500, settings, "The upload could not be stored on the server.");
            return;
        }
    }
    // Makes the folder of a name like "reports/june.csv". Its error is not looked at: if the
    // folder is missing, the move below fails and says why.
    fs::create_directories(target.parent_path(), ec);
    if (fs::exists(target, ec)) {
        std::error_code sizeError;
        uintmax_t size = fs::file_size(target, sizeError);
        Page(
            reply, 409, settings, "Transfer files",
            "<p>A file named &quot;" + HtmlEncode(name) + "&quot; already exists (" +
                SizeText(size) + ", changed " + ModifiedText(target) +
                "). Replace it with the uploaded file (" + SizeText(file->value.size()) +
                ")?</p>\r\n<form method=\"post\" action=\"" + kTransfersPage + "\">" +
                HiddenField("action", "replace") + HiddenField("token", token) +
                HiddenField("name", name) +
                "\r\n<input type=\"submit\" name=\"confirm\" value=\"Replace\">\r\n"
                "<input type=\"submit\" name=\"confirm\" value=\"Keep the existing file\">\r\n</form>\r\n");
        return;
    }
    std::string why;
    if (!MoveIntoPlace(keptFile, target, &why)) {
        fs::remove(keptFile, ec);
        ErrorPage(reply, 500, settings,
                  "The upload could not be saved as \"" + name + "\": " + why + ".");
        return;
    }
    site.Errors().Write("info", pagePath, "",
                        "uploaded " + AsStoredText(name) + " (" + SizeText(file->value.size()) +
                            ")");
    ListPage(site, reply,
             "The file \"" + name + "\" was uploaded (" + SizeText(file->value.size()) + ").");
}

void Replace(Site &site, const std::string &pagePath, const Arguments &args, HttpReply *reply)
{
    const std::string token = args.Get("token"), name = args.Get("name");
    std::error_code ec;
    // A malformed token is swapped for a fixed word so that it does not become part of a path; the
    // test below then refuses the request by the token itself.
    const fs::path keptFile =
        UploadFolder(site) / (ValidToken(token) ? token : std::string("none"));
    // The kept file is gone once it has been moved, dropped or found stale, so sending the same
    // answer twice ends here the second time.
    if (!ValidToken(token) || !fs::is_regular_file(keptFile, ec)) {
        ErrorPage(
            reply, 410, site.Settings(),
            "The upload waiting for an answer is gone (uploads wait an hour); upload the file again.");
        return;
    }
    // Whatever is not exactly "Replace", a missing answer included, drops the upload and leaves
    // the existing file as it was.
    if (args.Get("confirm") != "Replace") {
        fs::remove(keptFile, ec);
        ListPage(site, reply, "The file \"" + name + "\" was kept; the upload was dropped.");
        return;
    }
    fs::path target;
    if (!Resolve(site, name, &target, reply))
        return;
    if (fs::is_directory(target, ec)) {
        ErrorPage(reply, 409, site.Settings(),
                  "\"" + name + "\" is a folder of the transfer folder.");
        return;
    }
    // Measured before the move, after which keptFile no longer exists.
    uintmax_t size = fs::file_size(keptFile, ec);
    std::string why;
    // Unlike in Upload, the kept file is left in place on failure, so the same form can be sent
    // again with its token.
    if (!MoveIntoPlace(keptFile, target, &why)) {
        ErrorPage(reply, 500, site.Settings(),
                  "The upload could not be saved as \"" + name + "\": " + why + ".");
        return;
    }
    site.Errors().Write("info", pagePath, "",
                        "replaced " + AsStoredText(name) + " by an upload (" + SizeText(size) +
                            ")");
    ListPage(site, reply, "The file \"" + name + "\" was replaced (" + SizeText(size) + ").");
}

void Delete(Site &site, const std::string &pagePath, const Arguments &args, HttpReply *reply)
{
    const std::string name = args.Get("name");
    fs::path target;
    if (!ResolveExisting(site, name, &target, reply))
        return;
    std::error_code ec;
    // Three ways on: empty shows the question, whose form posts action and name again with a
    // button's value; "Yes" deletes; anything else shows the list with no notice. The file is
    // looked up anew on both rounds, so one deleted in between gives 404.
    const std::string answer = args.Get("confirm");
    if (answer.empty()) {
        Page(reply, 200, site.Settings(), "Transfer files",
             "<p>Delete the file &quot;" + HtmlEncode(name) + "&quot; (" +
                 SizeText(fs::file_size(target, ec)) + ")?</p>\r\n<form method=\"post\" action=\"" +
                 kTransfersPage + "\">" + HiddenField("action", "delete") +
                 HiddenField("name", name) +
                 "\r\n<input type=\"submit\" name=\"confirm\" value=\"Yes\">\r\n"
                 "<input type=\"submit\" name=\"confirm\" value=\"No\">\r\n</form>\r\n");
        return;
    }
    if (answer != "Yes") {
        ListPage(site, reply, "");
        return;
    }
    if (!fs::remove(target, ec)) {
        ErrorPage(reply, 500, site.Settings(),
                  "The file \"" + name + "\" could not be deleted: " + ec.message() + ".");
        return;
    }
    site.Errors().Write("info", pagePath, "", "deleted " + AsStoredText(name));
    ListPage(site, reply, "The file \"" + name + "\" was deleted.");
}

} // namespace

// Files are uploaded, replaced or deleted by POST alone; a GET downloads or lists. The handlers
// fill reply themselves, so the first one chosen ends the request.
void TransfersPage(Site &site, const HttpRequest &request, PageContext &form, HttpReply *reply)
{
    const SiteSettings &settings = site.Settings();
    // The request's form, decoded once by the pipeline (a malformed one never
    // reaches this page).
    static const std::vector<std::string> kNoFileNames;
    if (request.method == "POST") {
        const Arguments args{form.postArguments, form.postFileNames};
        const std::string action = args.Get("action");
        if (action == "upload")
            return Upload(site, form.pagePath, args, reply);
        if (action == "replace")
            return Replace(site, form.pagePath, args, reply);
        if (action == "delete")
            return Delete(site, form.pagePath, args, reply);
        ErrorPage(reply, 400, settings, "The form asked for nothing this page does.");
        return;
    }
    const Arguments args{form.pathArguments, kNoFileNames};
    if (const NameValue *download = args.Find("download"))
        return Download(site, download->value, reply);
    ListPage(site, reply, "");
}

} // namespace qelhost
