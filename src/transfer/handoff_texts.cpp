/*
 * Builds the package's texts other than the conversations themselves: the HANDOFF.md instructions,
 * the manifest.json value, the pointer file for the project folder and the clipboard note. Callers
 * first turn each conversation into a ConversationEntry and pass the list in package order.
 * handoff_markdown and manifest walk that list in the same order. handoff_markdown labels each
 * entry with its position, and manifest names each entry's files by its stem. Only the manifest's
 * file paths depend on the platform; every other text ends lines with "\n".
 */
#include "transfer/handoff_texts.h"

#include <algorithm>

#include "transfer/package_names.h"

namespace qv::handoff {

namespace {

#ifdef _WIN32
// Used only to join the manifest's file paths, so on Windows an entry reads
// "conversations\001-Title.md" and elsewhere "conversations/001-Title.md".
constexpr std::string_view SEPARATOR = "\\";
#else
constexpr std::string_view SEPARATOR = "/";
#endif

// Appends the text and one "\n"; with no text it appends only the break, which gives the blank
// lines between Markdown blocks.
void line(std::string& out, std::string_view text = {}) {
    out += text;
    out += '\n';
}

}  // namespace

// The views point into `conversations` and are copied into `out` before returning. An empty list
// gives empty text.
std::string source_tool_names(const std::vector<Conversation>& conversations) {
    std::vector<std::string_view> names;
    names.reserve(conversations.size());
    for (const Conversation& c : conversations) names.push_back(c.source_tool_name);
    // Byte order of UTF-8 is code point order.
    std::sort(names.begin(), names.end());
    // unique only removes adjacent repeats, so the sort must come first: {"b", "a", "b"} sorts to
    // {"a", "b", "b"} and joins as "a, b".
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::string out;
    for (std::string_view name : names) {
        if (!out.empty()) out += ", ";
        out += name;
    }
    return out;
}

std::string handoff_markdown(std::string_view target_name, std::string_view source_tools,
                             std::string_view workspace, std::string_view package,
                             const std::vector<ConversationEntry>& conversations) {
    std::string out;
    line(out, "# Quenvarro Handoff · " + std::string(target_name));
    line(out);
    line(out, "Bu paket **Quenvarro Studio** tarafından güvenli aktarım için üretildi.");
    line(out,
         "Kaynak sohbet veritabanlarına yazılmadı; veriler yalnızca okundu ve standart formata "
         "çevrildi.");
    line(out);
    line(out, "## Hedef");
    line(out);
    line(out, "- Hedef araç: **" + std::string(target_name) + "**");
    line(out, "- Kaynak araçlar: **" + std::string(source_tools) + "**");
    line(out, "- Proje klasörü: `" + std::string(workspace) + "`");
    line(out, "- Paket klasörü: `" + std::string(package) + "`");
    line(out);
    line(out, "## Devam talimatı");
    line(out);
    line(out, "1. `conversations/` klasöründeki Markdown dosyalarını sıra numarasına göre oku.");
    line(out,
         "2. Konuşmalardaki istekleri mevcut proje dosyalarıyla doğrula; eski veya çelişkili "
         "talimatları körü körüne uygulama.");
    line(out,
         "3. Önce mevcut proje durumunu, tamamlanan işleri, açık sorunları ve sonraki somut adımı "
         "kısa şekilde çıkar.");
    line(out,
         "4. Kod değişikliğine başlamadan önce ilgili dosyaları incele ve mevcut mimariye uy.");
    line(out,
         "5. Gizli değerleri, kimlik bilgilerini ve erişim belirteçlerini çıktıya geri yazma.");
    line(out,
         "6. Sohbet birden fazlaysa ortak hedefi birleştir; birbirinden bağımsız işleri ayrı iş "
         "paketleri olarak tut.");
    line(out, "7. Kaldığı yerden devam et ve yapılan değişiklikleri test et.");
    line(out);
    line(out, "## Aktarılan sohbetler");
    line(out);
    // Entries are labelled by index, not by their stems: the entry at index 1 is shown as "002",
    // the same form conversation_stem puts in front of its file names.
    for (std::size_t i = 0; i < conversations.size(); ++i) {
        const ConversationEntry& c = conversations[i];
        line(out, "- `" + position_text(i + 1) + "` · " + c.title + " (" +
                      std::to_string(c.message_count) + " mesaj)");
    }
    line(out);
    line(out, "## Kanonik veri");
    line(out);
    line(out,
         "Her sohbet hem okunabilir `.md` hem de makine tarafından işlenebilir `.json` olarak "
         "bulunur. `manifest.json`, kaynak ve aktarım metadatasını içerir.");
    return out;
}

// Each item holds six members and the whole value holds eight, matching the reserve counts. Adding
// a member means raising its reserve.
json::Value manifest(const DetectedTool& target, const ManifestFacts& facts,
                     const std::vector<ConversationEntry>& conversations) {
    json::Array items;
    items.reserve(conversations.size());
    for (const ConversationEntry& c : conversations) {
        json::Object item;
        item.reserve(6);
        item.append_unchecked("id", c.id);
        item.append_unchecked("title", c.title);
        item.append_unchecked("source_tool", c.source_tool);
        item.append_unchecked("message_count", static_cast<std::int64_t>(c.message_count));
        item.append_unchecked("markdown",
                              "conversations" + std::string(SEPARATOR) + c.stem + ".md");
        // With stem "001-Title" this gives "conversations/001-Title.json" outside Windows.
        item.append_unchecked("json", "conversations" + std::string(SEPARATOR) + c.stem + ".json");
        items.emplace_back(std::move(item));
    }
    json::Object out;
    out.reserve(8);
    out.append_unchecked("schema", "quenvarro.transfer.v1");
    out.append_unchecked("batch_id", facts.batch_id);
    out.append_unchecked("created_at", facts.created_at);
    out.append_unchecked("target", target.as_export_dict());
    out.append_unchecked("workspace_path", facts.workspace);
    // Written as true for every package; only "redacted" comes from the facts.
    out.append_unchecked("safe_mode", true);
    out.append_unchecked("redacted", facts.redacted);
    out.append_unchecked("conversations", std::move(items));
    return out;
}

// Only names the handoff file's path and never reads or changes project files.
std::string project_pointer(std::string_view target_name, std::string_view handoff_path) {
    std::string out;
    line(out, "# Quenvarro son aktarım · " + std::string(target_name));
    line(out);
    line(out, "Handoff dosyası: `" + std::string(handoff_path) + "`");
    line(out);
    line(out,
         "Bu işaretçi proje dosyalarını değiştirmez; yalnızca son aktarım paketinin yerini "
         "gösterir.");
    return out;
}

// Four lines joined by "\n" with none at the end. With 3 conversations the third line reads
// "Sohbet sayısı: 3".
std::string clipboard_text(std::string_view root, std::size_t conversation_count) {
    return "Quenvarro Studio aktarımı hazır.\nPaket kökü: " + std::string(root) +
           "\nSohbet sayısı: " + std::to_string(conversation_count) +
           "\nHedef araçta HANDOFF.md dosyasını açın ve talimatı uygulayın.";
}

}  // namespace qv::handoff
