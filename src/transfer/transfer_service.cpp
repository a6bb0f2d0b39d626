/*
 * Builds a handoff batch. It checks the selection, resolves the project and output folders, and
 * names a fresh batch folder from the local time and a stable id. It then writes one package per
 * target, in order. The first package renders every conversation and keeps the file names and
 * compressed entries. Each later package copies those files from the first package instead of
 * rendering them again. Every package then gets its handoff text, manifest and helper script, is
 * committed, and is optionally archived, pointed to from the project, logged and launched.
 * Progress runs to 0.9 over the conversation files and ends at 1.0.
 */
#include "transfer/transfer_service.h"

#include <optional>
#include <system_error>

#include "core/concurrency/ordered_work.h"
#include "core/errors.h"
#include "core/fs/files.h"
#include "core/fs/text_files.h"
#include "core/ids/ids.h"
#include "core/ids/local_time.h"
#include "core/json/write.h"
#include "core/text/unicode.h"
#include "transfer/conversation_files.h"
#include "transfer/handoff_texts.h"
#include "transfer/helper_script.h"
#include "transfer/package_builder.h"
#include "transfer/package_names.h"
#include "transfer/target_launch.h"
#include "transfer/transfer_paths.h"

namespace qv {

namespace stdfs = std::filesystem;
using namespace handoff;

namespace {

constexpr std::string_view HANDOFF_FILE = "HANDOFF.md";
constexpr std::string_view MANIFEST_FILE = "manifest.json";
constexpr std::string_view HELPER_FILE = "OPEN_TARGET.bat";
constexpr std::string_view CONVERSATIONS_FOLDER = "conversations";
constexpr std::string_view POINTER_FOLDER = ".quenvarro";

// A time that cannot be converted gives an empty text rather than an error.
std::string utc_iso(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    return iso_from_unix_micros(duration_cast<microseconds>(moment.time_since_epoch()).count())
        .value_or(std::string());
}

std::string conversation_file(std::string_view stem, std::string_view suffix) {
    return std::string(CONVERSATIONS_FOLDER) + "/" + std::string(stem) + std::string(suffix);
}

std::string text_file(std::string_view text) {
    std::string bytes(fs::UTF8_BOM);
    bytes += fs::with_line_endings(std::string(text));
    return bytes;
}

// A root the user gave goes through resolve_user_folder, with home and variable expansion. The
// default root is only made absolute and canonical, then created.
stdfs::path output_root(const TransferOptions& options) {
    if (!text::is_blank(options.output_root)) return resolve_user_folder(options.output_root);
    stdfs::path root = stdfs::weakly_canonical(stdfs::absolute(default_output_root()));
    stdfs::create_directories(root);
    return root;
}

// The batch id: stable_id of the time text, the conversation ids and the
// target ids, in order.
std::string batch_id_of(const std::string& time_text,
                        const std::vector<Conversation>& conversations,
                        const std::vector<DetectedTool>& targets) {
    // The parts are views into the arguments and are used only within this call.
    std::vector<std::optional<std::string_view>> parts;
    parts.reserve(1 + conversations.size() + targets.size());
    parts.emplace_back(time_text);
    for (const Conversation& c : conversations) parts.emplace_back(c.id);
    for (const DetectedTool& t : targets) parts.emplace_back(t.id());
    return stable_id(parts);
}

void write_pointer(const stdfs::path& workspace, const DetectedTool& target,
                   const std::string& handoff_path) {
    // The file name depends only on the target id, so each transfer overwrites it and it names the
    // latest package for that target.
    const stdfs::path folder = workspace / fs::path_from_text(POINTER_FOLDER);
    stdfs::create_directories(folder);
    fs::write_file_atomic(folder / fs::path_from_text(pointer_file_name(target.id())),
                          text_file(project_pointer(target.name(), handoff_path)),
                          fs::FileAccess::usual);
}

}  // namespace

TransferService::TransferService(stdfs::path log_path, Clock clock)
    : log_path_(std::move(log_path)), clock_(std::move(clock)) {}

TransferResult TransferService::transfer(const std::vector<Conversation>& conversations,
                                         const std::vector<DetectedTool>& targets,
                                         const TransferOptions& options,
                                         const ProgressCallback& progress) const {
    if (conversations.empty()) throw ValueError("Aktarılacak en az bir sohbet seçilmelidir.");
    if (targets.empty()) throw ValueError("En az bir hedef araç seçilmelidir.");

    const stdfs::path workspace = resolve_user_folder(options.workspace_path);
    const std::string workspace_text = fs::path_text(workspace);
    const stdfs::path root = output_root(options);
    const std::string time_text = batch_time_text(local_time(now(clock_)));
    const std::string batch_id = batch_id_of(time_text, conversations, targets);
    // The folder name joins the local time text and the first 8 characters of the id. Two batches
    // in the same millisecond get different names when their conversations or targets differ.
    const stdfs::path batch = root / fs::path_from_text(time_text + "-" + batch_id.substr(0, 8));
    // create_directory returns false when the folder already exists, so a batch never writes into
    // an earlier one; that case is reported as file_exists.
    if (!stdfs::create_directory(batch)) {
        throw stdfs::filesystem_error("cannot create the batch folder", batch,
                                      std::make_error_code(std::errc::file_exists));
    }

    const std::vector<std::string> names = package_folder_names(targets);
    const std::string sources = source_tool_names(conversations);
    const std::size_t count = conversations.size();
    // Total progress units are one per conversation per target: 2 targets and 3 conversations give
    // 6.
    const double steps = static_cast<double>(targets.size()) * static_cast<double>(count);
    const bool redact = options.redact_sensitive_data;

    TransferResult result;
    result.root_path = fs::path_text(batch);
    // What the first package's conversations gave: the later packages copy
    // its files and reuse its compressed entries.
    std::vector<ConversationEntry> entries;
    std::vector<std::shared_ptr<const zip::EntryData>> markdown_entries;
    std::vector<std::shared_ptr<const zip::EntryData>> json_entries;
    entries.reserve(count);
    // Set once the first package is committed; later targets copy their conversation files from
    // there.
    stdfs::path first_package;

    for (std::size_t t = 0; t < targets.size(); ++t) {
        const DetectedTool& target = targets[t];
        const stdfs::path package = batch / fs::path_from_text(names[t]);
        const std::string label = "Paket hazırlanıyor: " + target.name();
        auto report = [&](std::size_t done) {
            // Conversation files fill the first 90%. For example, with 2 targets and 3
            // conversations, t = 1 and done = 2 give 0.9 × 5 / 6 = 0.75.
            if (progress) progress(0.9 * static_cast<double>(t * count + done) / steps, label);
        };
        PackageBuilder builder(package, options.create_zip);

        if (t == 0) {
            // Masking, rendering and compressing run on every core; the files
            // are written here, in order.
            const concurrency::OrderedWorkOptions work{.threads = 0,
                                                       .window = 2 * concurrency::worker_count()};
            // Conversation i waits in slot i % window between its two steps; with a window of 8,
            // conversations 0 and 8 share slot 0.
            std::vector<ConversationFiles> slots(work.window);
            concurrency::run_ordered(
                count,
                [&](std::size_t i) {
                    slots[i % work.window] =
                        conversation_files(conversations[i], i + 1, redact, options.create_zip);
                },
                [&](std::size_t i) {
                    // Moving the files out empties the slot for the conversation that reuses it.
                    // The entries then go into the shared lists, which later targets index by
                    // conversation number.
                    ConversationFiles files = std::move(slots[i % work.window]);
                    report(i + 1);
                    builder.add(conversation_file(files.entry.stem, ".md"), files.markdown,
                                files.markdown_entry);
                    builder.add(conversation_file(files.entry.stem, ".json"), files.json,
                                files.json_entry);
                    markdown_entries.push_back(std::move(files.markdown_entry));
                    json_entries.push_back(std::move(files.json_entry));
                    entries.push_back(std::move(files.entry));
                },
                work);
        } else {
            // Only the first target's loop filled entries and both entry lists, and it did so for
            // every conversation. Here each file is copied with its compressed entry, so no
            // masking or rendering is repeated.
            for (std::size_t i = 0; i < count; ++i) {
                report(i + 1);
                for (const auto& [suffix, entry] :
                     {std::pair{".md", markdown_entries[i]}, std::pair{".json", json_entries[i]}}) {
                    const std::string file = conversation_file(entries[i].stem, suffix);
                    builder.copy(first_package / fs::path_from_text(file), file, entry);
                }
            }
        }

        const std::string package_text = fs::path_text(package);
        const std::string handoff_path = fs::path_text(package / fs::path_from_text(HANDOFF_FILE));
        // The handoff text and the manifest use the first package's entries for every target.
        builder.add(HANDOFF_FILE, text_file(handoff_markdown(target.name(), sources, workspace_text,
                                                             package_text, entries)));
        // The time is read again for each package, so packages of one batch can carry different
        // creation times.
        const ManifestFacts facts{.batch_id = batch_id,
                                  .created_at = utc_iso(now(clock_)),
                                  .workspace = workspace_text,
                                  .redacted = redact};
        builder.add(MANIFEST_FILE, fs::with_line_endings(
                                       json::write_indented(manifest(target, facts, entries), 2)));
        builder.add(HELPER_FILE, helper_script(target, workspace_text, handoff_path));
        // The package folder is finished here, before the archive, the pointer and the log record
        // refer to it.
        builder.commit();
        if (t == 0) first_package = package;

        std::error_code ec;
        // The check reports errors through ec, so a project folder that cannot be checked only
        // skips the pointer instead of throwing.
        if (options.write_project_pointer && stdfs::is_directory(workspace, ec))
            write_pointer(workspace, target, handoff_path);

        std::string output = package_text;
        // With archives on, the record's output path is the ZIP rather than the folder.
        if (options.create_zip) {
            const stdfs::path archive = batch / fs::path_from_text(names[t] + ".zip");
            builder.write_archive(archive);
            output = fs::path_text(archive);
            result.zip_paths.push_back(output);
        }

        TransferRecord record;
        // The record id comes from the batch id and the target id, so records of one batch differ
        // by target.
        record.id = stable_id({batch_id, target.id()});
        record.created_at = utc_iso(now(clock_));
        record.source_tool = sources;
        record.target_tool = target.name();
        record.conversation_count = static_cast<std::int64_t>(count);
        record.output_path = std::move(output);
        record.workspace_path = workspace_text;
        record.status = "Hazır";
        record.notes = "Salt okunur kaynak; hedefe evrensel handoff paketi üretildi.";
        result.package_paths.push_back(package_text);
        result.records.push_back(record);
        // The record is appended right after its package, so a later failure leaves the earlier
        // targets logged.
        if (options.persist_log) detail::append_log(log_path_, record);

        if (options.launch_targets) {
            std::string error = launch_target(target, workspace);
            // A launch failure is collected, not thrown, and the loop goes on to the next target.
            if (!error.empty()) result.launch_errors.push_back(std::move(error));
        }
    }

    result.clipboard_text = clipboard_text(result.root_path, count);
    if (progress) progress(1.0, "Aktarım paketleri hazır");
    return result;
}

std::string TransferService::launch_target(const DetectedTool& target,
                                           const stdfs::path& workspace) const {
    // Passes the call to the shared launcher; transfer reaches it through this member for each
    // target.
    return handoff::launch_target(target, workspace);
}

}  // namespace qv
