#include "configcheck/configcheck.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "base/errors.h"
#include "base/text.h"
#include "config/config.h"
#include "config/potion_key.h"
#include "config/setting_row.h"
#include "config/setting_table.h"
#include "config/unparsable.h"
#include "root/root.h"

namespace corvel::configcheck {

namespace {

// --- Tables ---------------------------------------------------------------------------------------

const std::vector<RestockItem>& restock_table() {
    static const auto& t = *new std::vector<RestockItem>{
        {"hp", {"HP (red) potion", "جرعة الصحة (الحمراء)", "poción de vida (roja)", "poção de vida (vermelha)"}},
        {"mp", {"MP (blue) potion", "جرعة المانا (الزرقاء)", "poción de maná (azul)", "poção de mana (azul)"}},
        {"pet_hp",
         {"pet HP potion", "جرعة صحة الحيوان", "poción de vida de la mascota", "poção de vida do animal"}},
        {"pet_mp",
         {"pet MP potion", "جرعة مانا الحيوان", "poción de maná de la mascota", "poção de mana do animal"}},
        {"rice_roll",
         {"pet rice roll", "لفافة أرز الحيوان", "rollo de arroz de la mascota", "rolo de arroz do animal"}},
        {"repair", {"repair toolbox", "صندوق أدوات الإصلاح", "caja de herramientas", "caixa de ferramentas"}},
        {"plasma", {"plasma", "البلازما", "plasma", "plasma"}},
    };
    return t;
}

const std::vector<KeyField>& key_table() {
    static const auto& t = *new std::vector<KeyField>{
        {"heal_key", {"HP potion key", "مفتاح جرعة الصحة", "tecla de poción de vida", "tecla da poção de vida"}},
        {"mp_key", {"MP potion key", "مفتاح جرعة المانا", "tecla de poción de maná", "tecla da poção de mana"}},
        {"pet_heal_key",
         {"pet HP potion key", "مفتاح جرعة صحة الحيوان", "tecla de vida de la mascota", "tecla de vida do animal"}},
        {"pet_mp_key",
         {"pet MP potion key", "مفتاح جرعة مانا الحيوان", "tecla de maná de la mascota", "tecla de mana do animal"}},
        {"emergency_heal_key",
         {"emergency heal key", "مفتاح العلاج الطارئ", "tecla de curación de emergencia",
          "tecla de cura de emergência"}},
        {"repair_key", {"repair key", "مفتاح الإصلاح", "tecla de reparación", "tecla de reparação"}},
        {"pet_food_key", {"rice roll key", "مفتاح لفافة الأرز", "tecla del rollo de arroz", "tecla do rolo de arroz"}},
    };
    return t;
}

const std::vector<Message>& message_table() {
    static const auto& t = *new std::vector<Message>{
        {"loop",
         {"{item}: it goes shopping below {low} but only refills to {full}, so using one sends it shopping again "
          "straight away. Set the refill number to about {fix}.",
          "{item}: يذهب للتسوق عندما ينخفض العدد عن {low} لكنه لا يعيد التعبئة إلا إلى {full}، لذا فإن استخدام "
          "واحدة يرسله للتسوق مرة أخرى فورًا. اجعل رقم إعادة التعبئة حوالي {fix}.",
          "{item}: va de compras por debajo de {low} pero solo repone hasta {full}, así que usar una lo manda de "
          "compras otra vez enseguida. Pon el número de reposición en unos {fix}.",
          "{item}: vai às compras abaixo de {low} mas só repõe até {full}, então usar uma o manda às compras de "
          "novo na hora. Defina o número de reposição para cerca de {fix}."}},
        {"tight",
         {"{item}: only {gap} between shopping ({low}) and full ({full}), so it will go to the shops very often.",
          "{item}: الفرق {gap} فقط بين حد التسوق ({low}) والامتلاء ({full})، لذا سيذهب إلى المتاجر كثيرًا جدًا.",
          "{item}: solo hay {gap} entre ir de compras ({low}) y lleno ({full}), así que irá a las tiendas muy a "
          "menudo.",
          "{item}: só {gap} entre ir às compras ({low}) e cheio ({full}), então vai às lojas com muita "
          "frequência."}},
        {"dupkey",
         {"{a} and {b} are both set to '{key}'. One of them will use the other's item.",
          "{a} و{b} كلاهما مضبوط على '{key}'. سيستخدم أحدهما عنصر الآخر.",
          "{a} y {b} están ambas puestas en '{key}'. Una de ellas usará el objeto de la otra.",
          "{a} e {b} estão ambas definidas como '{key}'. Uma delas vai usar o item da outra."}},
        {"name",
         {"Your character name is still the example. Set it to your character's exact name, or the bot cannot "
          "tell who it is.",
          "اسم شخصيتك ما زال هو المثال. اضبطه على الاسم الدقيق لشخصيتك، وإلا فلن يستطيع البوت معرفة من هي.",
          "El nombre de tu personaje sigue siendo el de ejemplo. Pon el nombre exacto de tu personaje, o el bot "
          "no sabrá quién es.",
          "O nome do seu personagem ainda é o de exemplo. Coloque o nome exato do seu personagem, ou o bot não "
          "saberá quem ele é."}},
        {"petname",
         {"Pet healing is switched on but no pet name is set, so it will not know which pet to heal or bring back.",
          "علاج الحيوان الأليف مفعّل لكن لم يُضبط اسم للحيوان، لذا لن يعرف أي حيوان يعالج أو يعيد.",
          "La curación de la mascota está activada pero no hay nombre de mascota, así que no sabrá qué mascota "
          "curar o traer de vuelta.",
          "A cura do animal está ligada mas nenhum nome de animal foi definido, então ele não saberá qual animal "
          "curar ou trazer de volta."}},
        {"panic",
         {"The danger HP level ({danger}) is not below the normal heal level ({heal}). It should be well under it "
          "- that is the level that means 'things have gone wrong', so try about {fix}.",
          "مستوى الصحة الخطر ({danger}) ليس أقل من مستوى العلاج العادي ({heal}). يجب أن يكون أقل منه بكثير - "
          "فهو المستوى الذي يعني 'ساءت الأمور'، لذا جرّب حوالي {fix}.",
          "El nivel de vida de peligro ({danger}) no está por debajo del nivel normal de curación ({heal}). "
          "Debería estar bastante por debajo - es el nivel que significa 'algo ha salido mal', así que prueba "
          "con unos {fix}.",
          "O nível de vida de perigo ({danger}) não está abaixo do nível normal de cura ({heal}). Ele deve ficar "
          "bem abaixo - é o nível que significa 'algo deu errado', então tente cerca de {fix}."}},
        {"dupatk",
         {"Attack skill keys: '{key}' is set on more than one rotation slot. Each skill needs its own key.",
          "مفاتيح مهارات الهجوم: '{key}' مضبوط على أكثر من خانة في التناوب. كل مهارة تحتاج إلى مفتاح خاص بها.",
          "Teclas de habilidades de ataque: '{key}' está en más de una posición de la rotación. Cada habilidad "
          "necesita su propia tecla.",
          "Teclas de habilidades de ataque: '{key}' está em mais de uma posição da rotação. Cada habilidade "
          "precisa da sua própria tecla."}},
        {"listignored",
         {"The simple attack-key list still has {keys} in it, but you have set up the numbered skill slots, and "
          "those win. The list is not used. Nothing is broken — clear it if you want the settings to match.",
          "قائمة مفاتيح الهجوم البسيطة ما زالت تحتوي على {keys}، لكنك أعددت خانات المهارات المرقمة، وهي التي "
          "تُستخدم. القائمة غير مستخدمة. لا شيء معطّل — امسحها إذا أردت أن تتطابق الإعدادات.",
          "La lista simple de teclas de ataque todavía tiene {keys}, pero has configurado las posiciones "
          "numeradas de habilidades, y esas mandan. La lista no se usa. No hay nada roto — bórrala si quieres "
          "que los ajustes coincidan.",
          "A lista simples de teclas de ataque ainda tem {keys}, mas você configurou as posições numeradas de "
          "habilidades, e elas prevalecem. A lista não é usada. Nada está quebrado — limpe-a se quiser que as "
          "configurações combinem."}},
        {"specconflict",
         {"Two or more class skills are tagged that cannot belong to one character together ({names}). Only Leap "
          "Gouge plus Relentless Slash make a valid pair.",
          "تم وسم مهارتين أو أكثر من مهارات الفئة لا يمكن أن تجتمع لدى شخصية واحدة ({names}). فقط Leap Gouge مع "
          "Relentless Slash تشكلان زوجًا صالحًا.",
          "Hay dos o más habilidades de clase marcadas que no pueden pertenecer juntas a un mismo personaje "
          "({names}). Solo Leap Gouge junto con Relentless Slash forman una pareja válida.",
          "Há duas ou mais habilidades de classe marcadas que não podem pertencer juntas a um mesmo personagem "
          "({names}). Só Leap Gouge com Relentless Slash formam um par válido."}},
        {"kidneykey",
         {"The Kidney Strike key '{key}' is also used by another skill. It must be its own key.",
          "مفتاح Kidney Strike '{key}' مستخدم أيضًا لمهارة أخرى. يجب أن يكون مفتاحًا خاصًا به.",
          "La tecla de Kidney Strike '{key}' también la usa otra habilidad. Debe ser una tecla propia.",
          "A tecla de Kidney Strike '{key}' também é usada por outra habilidade. Deve ser uma tecla própria."}},
        {"norespawn",
         {"There is no respawn script, scripts/mortal.py, so a character that dies stays dead.",
          "لا يوجد برنامج الإحياء scripts/mortal.py، لذا تبقى الشخصية التي تموت ميتة.",
          "No hay guion de reaparición, scripts/mortal.py, así que un personaje que muere se queda muerto.",
          "Não há script de renascimento, scripts/mortal.py, então um personagem que morre fica morto."}},
        {"noexe",
         {"auto_restart is on but game_exe is not set, so the bot cannot start the game again when it closes. "
          "Set game_exe to the game's program.",
          "auto_restart مفعّل لكن game_exe غير مضبوط، لذا لا يستطيع البوت تشغيل اللعبة من جديد عندما تُغلق. "
          "اضبط game_exe على برنامج اللعبة.",
          "auto_restart está activado pero game_exe no está puesto, así que el bot no puede volver a abrir el "
          "juego cuando se cierre. Pon en game_exe el programa del juego.",
          "auto_restart está ligado mas game_exe não está definido, então o bot não consegue abrir o jogo de "
          "novo quando ele fechar. Defina game_exe como o programa do jogo."}},
        {"ok", {"Settings look fine.", "الإعدادات تبدو سليمة.", "Los ajustes están bien.", "As configurações estão bem."}},
        {"unparsable",
         {"{key} {value} {why}; the bot uses {used}.",
          "الإعداد {key} قيمته {value}: {why}؛ يستخدم البوت {used} بدلًا منها.",
          "El ajuste {key} vale {value}: {why}; el bot usa {used} en su lugar.",
          "A configuração {key} está como {value}: {why}; o bot usa {used} no lugar."}},
        {"place",
         {"{key} {value} {why}; {instead}.",
          "الإعداد {key} قيمته {value}: {why}؛ {instead}.",
          "El ajuste {key} vale {value}: {why}; {instead}.",
          "A configuração {key} está como {value}: {why}; {instead}."}},
        {"nofile",
         {"There is no settings file: {file} is missing, so the bot runs on its own defaults.",
          "لا يوجد ملف إعدادات: الملف {file} غير موجود، لذا يعمل البوت بقيمه الافتراضية.",
          "No hay archivo de ajustes: falta {file}, así que el bot usa sus propios valores.",
          "Não há arquivo de configurações: {file} não existe, então o bot usa os próprios valores."}},
        {"noport",
         {"{key} {value} {why}; the bot will not start.",
          "الإعداد {key} قيمته {value}: {why}؛ لن يبدأ البوت.",
          "El ajuste {key} vale {value}: {why}; el bot no arrancará.",
          "A configuração {key} está como {value}: {why}; o bot não vai iniciar."}},
        {"nearkey",
         {"'{key}' is not a setting the bot knows, so it does nothing. Did you mean {near}?",
          "'{key}' ليس إعدادًا يعرفه البوت، لذا لا يفعل شيئًا. هل تقصد {near}؟",
          "'{key}' no es un ajuste que el bot conozca, así que no hace nada. ¿Querías decir {near}?",
          "'{key}' não é uma configuração que o bot conheça, então não faz nada. Você quis dizer {near}?"}},
        {"count",
         {"{n} problem(s) with the settings. ", "{n} مشكلة في الإعدادات. ", "{n} problema(s) con los ajustes. ",
          "{n} problema(s) nas configurações. "}},
    };
    return t;
}

// --- The settings store as a source ----------------------------------------------------------------

class StoreSource final : public Source {
public:
    std::string get(const std::string& key, const std::string& fallback) override {
        return config::get(key, fallback);
    }
    // The check's own reads say nothing: what the engine says of a value it cannot use comes from the
    // engine's reads and the review at a run's start, with the value the engine uses.
    int64_t get_int(const std::string& key, int64_t fallback) override {
        const std::optional<std::string> raw = config::get(key);
        if (!raw) return fallback;
        return text::parse_int(*raw).value_or(fallback);
    }
    bool get_bool(const std::string& key, bool fallback) override {
        const std::optional<std::string> raw = config::get(key);
        if (!raw) return fallback;
        const std::string low = text::lower(*raw);
        return low == "1" || low == "true" || low == "yes" || low == "on";
    }
    std::string missing_file() override {
        return config::global_file_missing() ? config::store().global_cfg().string() : std::string();
    }
    std::vector<std::string> keys() override {
        std::vector<std::string> out;
        const config::Settings settings = config::store().snapshot();  // kept: items() points into it
        for (const auto& [key, value] : settings.items()) out.push_back(key);
        return out;
    }
};

// A name with each run of digits made one "#": numbered slots (attack_skill_3_key) are one setting.
std::string numbered_form(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c >= '0' && c <= '9') {
            if (out.empty() || out.back() != '#') out += '#';
        } else {
            out += c;
        }
    }
    return out;
}

// Edits (insert, delete, replace, swap two neighbours) from a to b, or limit + 1 when more.
size_t edits_between(std::string_view a, std::string_view b, size_t limit) {
    const size_t n = a.size(), m = b.size();
    if ((n > m ? n - m : m - n) > limit) return limit + 1;
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return std::min(d[n][m], limit + 1);
}

std::string norm(std::string_view s) { return text::lower(text::strip(s)); }

std::string num(int64_t v) { return std::to_string(v); }

size_t lang_index() {
    const std::string code = lang();
    for (size_t i = 0; i < ORDER.size(); ++i)
        if (ORDER[i] == code) return i;
    return 0;
}

// Repeated entries of one group, in no particular order.
std::set<std::string> repeats(const std::vector<std::string>& keys) {
    std::set<std::string> seen, twice;
    for (const auto& k : keys)
        if (!seen.insert(k).second) twice.insert(k);
    return twice;
}

bool contains(const std::vector<std::string>& keys, const std::string& k) {
    return std::find(keys.begin(), keys.end(), k) != keys.end();
}

}  // namespace

Source& store_source() {
    // state kept: a view of the settings store that holds nothing of its own
    static StoreSource& s = *new StoreSource;
    return s;
}

const std::vector<RestockItem>& restock_items() { return restock_table(); }
const std::vector<KeyField>& key_fields() { return key_table(); }
const std::vector<Message>& messages() { return message_table(); }

std::string lang() {
    const std::string code = text::cp_slice(norm(config::get("client_language", "")), 0, 2);
    for (auto known : ORDER)
        if (known == code) return code;
    return "en";
}

std::string pick(const std::vector<std::string_view>& row) {
    const size_t i = lang_index();
    if (i < row.size() && !row[i].empty()) return std::string(row[i]);
    return row.empty() ? std::string() : std::string(row[0]);
}

std::string pick(const Row& row) { return pick(std::vector<std::string_view>(row.begin(), row.end())); }

std::string fill(std::string_view text, const Values& values) {
    std::string out;
    out.reserve(text.size() + 32);
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '}') {
            if (i + 1 < text.size() && text[i + 1] == '}') {
                out += '}';
                i += 2;
                continue;
            }
            throw ValueError("Single '}' encountered in format string");
        }
        if (c != '{') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '{') {
            out += '{';
            i += 2;
            continue;
        }
        const size_t close = text.find('}', i + 1);
        if (close == std::string_view::npos) throw ValueError("expected '}' before end of string");
        const std::string_view name = text.substr(i + 1, close - i - 1);
        if (name.find('{') != std::string_view::npos) throw ValueError("unexpected '{' in field name");
        auto it = std::find_if(values.begin(), values.end(), [&](const auto& kv) { return kv.first == name; });
        if (it == values.end()) throw KeyError(text::repr(name));
        out += it->second;
        i = close + 1;
    }
    return out;
}

std::string say(std::string_view msg_key, const Values& values) {
    const auto& table = message_table();
    auto it = std::find_if(table.begin(), table.end(), [&](const Message& m) { return m.key == msg_key; });
    if (it == table.end() || std::all_of(it->text.begin(), it->text.end(), [](auto t) { return t.empty(); }))
        return std::string(msg_key);
    try {
        return fill(pick(it->text), values);
    } catch (const Error&) {
        return fill(it->text[0], values);
    }
}

CORVEL_HOOK(game_program_found_hook, bool(), [] { return false; })

CORVEL_HOOK(respawn_script_present_hook, bool(), [] {
    std::error_code ec;
    return std::filesystem::exists(root::bot_root() / "scripts" / RESPAWN_SCRIPT, ec);
})

Findings check(Source* cfg) {
    Source& src = cfg ? *cfg : store_source();
    Findings out;
    auto problem = [&](std::string_view key, const Values& v = {}) { out.problems.push_back(say(key, v)); };
    auto note = [&](std::string_view key, const Values& v = {}) { out.notes.push_back(say(key, v)); };

    // 1. Restock pairs: a refill target at or near the threshold means endless shopping.
    for (const auto& row : restock_table()) {
        const std::string base = "restock_" + std::string(row.slot);
        if (!src.get_bool(base, true)) continue;
        const int64_t low = src.get_int(base + "_min", -1);
        const int64_t full = src.get_int(base + "_stock", -1);
        if (low < 0 || full < 0) continue;
        const std::string item = pick(row.label);
        if (full <= low) {
            problem("loop", {{"item", item}, {"low", num(low)}, {"full", num(full)},
                             {"fix", num(low + std::max<int64_t>(5, low))}});
        } else if (full - low < 5) {
            note("tight", {{"item", item}, {"gap", num(full - low)}, {"low", num(low)}, {"full", num(full)}});
        }
    }

    // 2. Two item hotkeys on one key (compared exactly as written).
    std::vector<std::pair<std::string, std::string>> used;  // key text -> label of the first row using it
    for (const auto& row : key_table()) {
        const std::string val = text::strip(src.get(std::string(row.key), ""));
        if (val.empty()) continue;
        const std::string label = pick(row.label);
        auto it = std::find_if(used.begin(), used.end(), [&](const auto& kv) { return kv.first == val; });
        if (it != used.end())
            problem("dupkey", {{"a", label}, {"b", it->second}, {"key", val}});
        else
            used.emplace_back(val, label);
    }

    // 3. The example character name; with no settings file at all, that is what to say instead.
    const std::string name = norm(src.get("char_name", ""));
    if (const std::string missing = src.missing_file(); !missing.empty())
        problem("nofile", {{"file", missing}});
    else if (name.empty() || name == "yourcharactername")
        problem("name");

    // 4. Pet care without a pet name.
    if (src.get_bool("enable_pet", false) && text::strip(src.get("pet_name", "")).empty()) problem("petname");

    // 5. Repeated attack keys, within the simple list and within the numbered slots.
    std::vector<std::string> list_keys;
    for (const auto& part : text::split(src.get("keys_attack", ""), "|")) {
        std::string k = norm(part);
        if (!k.empty()) list_keys.push_back(std::move(k));
    }
    std::vector<std::string> slot_keys;  // in slot order
    std::map<int, std::string> slot_key_by_n;
    for (int n = 1; n <= config::MAX_ATTACK_SKILLS; ++n) {
        std::string k = norm(src.get("attack_skill_" + std::to_string(n) + "_key", ""));
        if (k.empty()) continue;
        slot_keys.push_back(k);
        slot_key_by_n.emplace(n, std::move(k));
    }
    std::set<std::string> repeated = repeats(list_keys);
    repeated.merge(repeats(slot_keys));
    for (const auto& k : repeated) problem("dupatk", {{"key", k}});

    // 6. Every attack key, list and slots together.
    std::vector<std::string> all_keys = list_keys;
    all_keys.insert(all_keys.end(), slot_keys.begin(), slot_keys.end());

    // 7. The simple list is ignored once two or more slots have keys.
    if (slot_keys.size() >= 2 && !list_keys.empty()) {
        std::vector<std::string> left;
        for (const auto& k : list_keys)
            if (!contains(slot_keys, k)) left.push_back(k);
        if (!left.empty()) note("listignored", {{"keys", text::join(left, ", ")}});
    }

    // 8. Class-skill tags that no one character can have together.
    std::vector<std::pair<int, std::string>> tags;  // slot number, tag; in slot order
    for (int n = 2; n <= config::MAX_ATTACK_SKILLS; ++n) {
        const std::string slot = "attack_skill_" + std::to_string(n);
        std::string tag = norm(src.get(slot + "_special", ""));
        if (tag.empty() || text::strip(src.get(slot + "_key", "")).empty()) continue;
        tags.emplace_back(n, std::move(tag));
    }
    std::set<std::string> distinct;
    for (const auto& [n, tag] : tags) distinct.insert(tag);
    if (distinct.size() >= 2 && distinct != std::set<std::string>{"leap gouge", "relentless slash"}) {
        problem("specconflict", {{"names", text::join(std::vector<std::string>(distinct.begin(), distinct.end()),
                                                      ", ")}});
    }

    // 9. Leap Gouge's Kidney Strike key must be a key of its own.
    for (const auto& [n, tag] : tags) {
        if (tag != "leap gouge") continue;
        const std::string kidney = norm(src.get("attack_skill_" + std::to_string(n) + "_kidney_strike_key", ""));
        if (!kidney.empty() && contains(all_keys, kidney)) problem("kidneykey", {{"key", kidney}});
    }

    // A value the engine cannot use: said as the engine's review says it, with what the engine uses.
    {
        std::set<std::string> keys;
        for (const config::SettingRow& row : config::SETTING_ROWS)
            if (row.name.find('<') == std::string_view::npos) keys.insert(std::string(row.name));
        for (const std::string& key : src.keys()) keys.insert(norm(key));
        config::Settings written;  // what the potion keys' stand-ins are judged against
        for (const std::string& key : keys)
            if (std::string v = src.get(key, ""); !text::strip(v).empty()) written.set(key, std::move(v));
        // A line indented under a setting that reads as a setting of its own: the one cause of both.
        std::vector<config::Unparsable> indented;
        if (!cfg) indented = config::indented_findings([&src](std::string_view key) { return src.get(std::string(key), ""); });
        for (const std::string& key : keys) {
            const config::SettingRow* row = config::find_setting(key);
            if (!row) continue;
            if (std::any_of(indented.begin(), indented.end(), [&](const config::Unparsable& u) { return u.key == key; }))
                continue;
            const std::string raw = src.get(key, "");
            const std::optional<std::string> why = config::fault(*row, raw);
            const std::optional<std::string> used = config::used_instead(*row);
            if (!why) continue;
            // The file's own bytes, escaped as every log line escapes them: a control byte is never said raw.
            const std::string shown_key = text::escape_unprintable(key);
            const std::string shown_value = text::escape_unprintable(text::strip(raw));
            if (row->kind == config::SettingKind::port)
                problem("noport", {{"key", shown_key}, {"value", shown_value}, {"why", *why}});
            else if (const auto stand_in = row->kind == config::SettingKind::key
                                               ? config::potion_key_stand_in(key, written)
                                               : std::nullopt)
                problem("place", {{"key", shown_key}, {"value", shown_value}, {"why", *why}, {"instead", stand_in->instead}});
            else if (used)
                problem("unparsable", {{"key", shown_key}, {"value", shown_value}, {"why", *why}, {"used", *used}});
        }
        for (const config::Unparsable& u : indented) out.problems.push_back(u.said);
        // The settings that name places, judged against the map data, and the restock minimums and stocks.
        for (const config::Unparsable& u :
             config::place_review_hook()([&src](std::string_view key) { return src.get(std::string(key), ""); })) {
            // A setting of a family (restock_hp_min is restock_<item>_min) is judged only where the source
            // names its keys, as the table's loop above judges them.
            const config::SettingRow* row = config::find_setting(u.key);
            if (row && row->name.find('<') != std::string_view::npos && !keys.count(u.key)) continue;
            const std::string shown_key = text::escape_unprintable(u.key);
            const std::string shown_value = text::escape_unprintable(u.value);
            if (u.instead.empty())
                problem("unparsable", {{"key", shown_key}, {"value", shown_value}, {"why", u.why}, {"used", u.used}});
            else
                problem("place", {{"key", shown_key}, {"value", shown_value}, {"why", u.why}, {"instead", u.instead}});
        }
    }

    // A key that is no setting but one edit (two in a long name) away from one: a typo that does nothing.
    {
        for (const std::string& key : src.keys()) {
            const std::string form = numbered_form(norm(key));
            if (form.empty() || config::find_setting(norm(key))) continue;
            const size_t limit = form.size() >= 12 ? 2 : 1;
            std::optional<std::string> near;
            size_t best = limit + 1;
            for (const config::SettingRow& s : config::SETTING_ROWS) {
                if (s.name.find('<') != std::string_view::npos) continue;  // a family, named by its slots
                const size_t e = edits_between(form, numbered_form(s.name), limit);
                if (e < best) best = e, near = std::string(s.name);
            }
            if (near) problem("nearkey", {{"key", text::escape_unprintable(key)}, {"near", *near}});
        }
    }

    // 10. The danger level must lie below the normal heal level.
    const int64_t heal = src.get_int("min_hp", 0);
    const int64_t danger = src.get_int("heal_panic_hp", 0);
    if (heal != 0 && danger != 0 && danger >= heal) {
        // A third of the heal level, never below 1 (so a negative heal level also suggests 1).
        problem("panic", {{"danger", num(danger)}, {"heal", num(heal)}, {"fix", num(std::max<int64_t>(1, heal / 3))}});
    }

    // 11. A relaunch needs the game's program: named, or found where the relaunch itself looks for it.
    if (src.get_bool("auto_restart", false) && text::strip(src.get("game_exe", "")).empty() &&
        (cfg || !game_program_found_hook()()))
        problem("noexe");

    // 12. The death recovery runs the root's respawn script; without it a death ends the farm.
    if (!cfg && !respawn_script_present_hook()()) note("norespawn");

    return out;
}

std::string summary(Source* cfg, std::optional<int64_t> limit) {
    const Findings f = check(cfg);
    if (f.problems.empty()) return f.notes.empty() ? say("ok") : f.notes.front();
    const auto n = static_cast<int64_t>(f.problems.size());
    int64_t take = n;
    if (limit) take = *limit >= 0 ? std::min(*limit, n) : std::max<int64_t>(0, n + *limit);
    std::vector<std::string> shown(f.problems.begin(), f.problems.begin() + take);
    // The line is said before the run (a launcher's): the start's review does not say these again.
    if (!cfg) config::note_told_by_check(shown);
    return say("count", {{"n", num(n)}}) + text::join(shown, " ");
}

}  // namespace corvel::configcheck
