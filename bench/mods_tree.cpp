/*
 * Generates mod folders, INI texts and blend buffers from a seed. A catalogue, built once from
 * both hash tables, tells which hashes belong to a character and which are certain to be replaced.
 * IniWriter draws hashes from it while the write functions lay out the sections, and
 * generate_mods_tree puts each text on disk with its buffers and textures and records what it
 * made. One Random is passed by reference through all of these steps, so adding, removing or
 * moving a single draw changes what is generated after it.
 */
#include "mods_tree.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <string_view>

#include "fixes/hash_maps.h"
#include "fixes/remap_tables.h"

namespace modfix::bench {

namespace fs = std::filesystem;

// The state only steps by a fixed odd constant, wrapping at 64 bits, so it passes through all 2^64
// values before it repeats, and a seed of 0 works like any other. The mixing below shapes the
// result but is not fed back into the state.
std::uint64_t Random::next()
{
    // splitmix64
    state_ += 0x9e3779b97f4a7c15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30U)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27U)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31U);
}

bool Random::chance(double share)
{
    // Keeps the top 53 bits, which a double holds exactly, and scales them to [0, 1). The value
    // never reaches 1, so a share of 1 is always true and a share of 0 never is.
    return static_cast<double>(next() >> 11U) * 0x1.0p-53 < share;
}

namespace {

// The hashes of one character as both tables list them.
struct CharacterModel {
    std::string name;
    std::string folder;                       // the name without spaces or brackets
    std::vector<const HashPair*> pairs;       // both tables, in order
    std::vector<const HashPair*> safe_pairs;  // pairs whose rewrite sticks
    std::string_view remap_key;               // empty for characters without one
};

// The pair pointers here and in the models refer to entries of the hash tables, not to copies, so
// those entries must outlive the catalogue. `table_hashes` holds old and new hashes alike, for
// random_hash to avoid.
struct HashCatalogue {
    std::vector<CharacterModel> characters;
    std::vector<const HashPair*> safe_pairs;
    std::set<std::string, std::less<>> table_hashes;
};

// A pair "sticks" when its old hash is no new hash of any pair and its new
// hash no old one: a text holding the old hash is then certainly rewritten.
HashCatalogue make_catalogue()
{
    HashCatalogue catalogue;
    std::set<std::string_view> olds;
    std::set<std::string_view> news;
    // This first pass has to finish over both tables before any pair is judged, because a hash in
    // one table can rule out a pair in the other.
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        for (const CharacterHashes& character : table) {
            for (const HashPair& pair : character.pairs) {
                olds.insert(pair.old_hash);
                news.insert(pair.new_hash);
                catalogue.table_hashes.emplace(pair.old_hash);
                catalogue.table_hashes.emplace(pair.new_hash);
            }
        }
    }
    for (const HashTable& table : {hash_maps.old_vs_new, hash_maps.old_vs_new13}) {
        for (const CharacterHashes& character : table) {
            // A character listed in both tables gets one model, whose pairs are those of the first
            // table followed by those of the second.
            auto found = std::find_if(catalogue.characters.begin(), catalogue.characters.end(),
                                      [&](const CharacterModel& model) { return model.name == character.character; });
            if (found == catalogue.characters.end()) {
                CharacterModel model;
                model.name = std::string(character.character);
                for (const char c : model.name) {
                    if (c != ' ' && c != '(' && c != ')') {
                        model.folder.push_back(c);
                    }
                }
                catalogue.characters.push_back(std::move(model));
                // push_back may have moved the models, so the iterator is taken afresh.
                found = catalogue.characters.end() - 1;
            }
            for (const HashPair& pair : character.pairs) {
                found->pairs.push_back(&pair);
                // With the pairs A to B and B to C, neither is kept: B is an old hash, which rules
                // out the first pair, and also a new hash, which rules out the second.
                if (news.count(pair.old_hash) == 0 && olds.count(pair.new_hash) == 0) {
                    found->safe_pairs.push_back(&pair);
                    catalogue.safe_pairs.push_back(&pair);
                }
            }
        }
    }
    // A key set here reaches INI texts through IniWriter. generate_mods_tree lists a blend file
    // for it only if `remaps` holds the same key.
    for (CharacterModel& model : catalogue.characters) {
        if (model.name == "Lurenne") {
            model.remap_key = "83ced9f7";
        } else if (model.name == "TovRin") {
            model.remap_key = "d8decbca";
        }
    }
    return catalogue;
}

const HashCatalogue& catalogue()
{
    // Built on the first call and kept until the program ends, so references to its characters,
    // such as the one in IniWriter, stay valid.
    static const HashCatalogue instance = make_catalogue();
    return instance;
}

// Lurenne and TovRin, the characters whose mods carry a blend remap, are
// common; the others share the rest evenly.
const CharacterModel& pick_character(Random& random)
{
    const std::vector<CharacterModel>& characters = catalogue().characters;
    const auto by_name = [&](std::string_view name) -> const CharacterModel& {
        // The search result is dereferenced without a check, so both names asked for below must
        // occur in the hash tables.
        return *std::find_if(characters.begin(), characters.end(),
                             [&](const CharacterModel& model) { return model.name == name; });
    };
    const std::uint64_t roll = random.below(100);
    if (roll < 15) {
        return by_name("Lurenne");
    }
    if (roll < 30) {
        return by_name("TovRin");
    }
    // The remaining 70 percent is drawn over all characters, Lurenne and TovRin included, so those
    // two come up slightly more often than 15 percent each.
    return characters[random.below(characters.size())];
}

constexpr std::string_view hex_digits = "0123456789abcdef";

// Returns eight lower-case hex digits made from the low 32 bits of one draw, lowest digit first. A
// value that either table lists is thrown away and drawn again, so the result is a hash that no
// pair mentions.
std::string random_hash(Random& random)
{
    for (;;) {
        std::string hash(8, '0');
        std::uint64_t bits = random.next();
        for (char& c : hash) {
            c = hex_digits[bits & 0xFU];
            bits >>= 4U;
        }
        if (catalogue().table_hashes.count(hash) == 0) {
            return hash;
        }
    }
}

// Builds one INI text.
class IniWriter {
public:
    // Construction already draws from `random`, so the place where a writer is created is part of
    // the sequence. Only references are kept; the generator and the character must outlive the
    // writer.
    IniWriter(Random& random, const CharacterModel& character) : random_(random), character_(character)
    {
        // The first hash lines: a hash whose rewrite sticks, and for the
        // characters with a blend remap mostly its key.
        const std::vector<const HashPair*>& safe =
            character.safe_pairs.empty() ? catalogue().safe_pairs : character.safe_pairs;
        if (!character.remap_key.empty() && random_.chance(0.85)) {
            forced_.emplace_back(character.remap_key);
        }
        // Queued for every text, after the remap key if there is one. write_core_overrides writes
        // at least five hash lines, so both entries are used up there and the promise of at least
        // one replaced hash holds for every INI.
        forced_.emplace_back(safe[random_.below(safe.size())]->old_hash);
    }

    // Returned as a mutable reference so that build_ini can read the size while writing and move
    // the text out at the end.
    std::string& text() { return text_; }

    void line(std::string_view content)
    {
        text_.append(content);
        text_.push_back('\n');
    }

    // Varies case and spacing so that a reader of these lines meets more than one spelling: about
    // 3 percent of the hashes are in upper case, and 15 percent of the lines differ from the plain
    // "hash = " form.
    void hash_line()
    {
        std::string hash = next_hash();
        if (random_.chance(0.03)) {
            // Subtracting 32 turns 'a' to 'f' into 'A' to 'F' in ASCII; digits pass through
            // unchanged.
            std::transform(hash.begin(), hash.end(), hash.begin(),
                           [](char c) { return static_cast<char>(c >= 'a' && c <= 'f' ? c - 32 : c); });
        }
        const std::uint64_t form = random_.below(100);
        if (form < 85) {
            line("hash = " + hash);
        } else if (form < 90) {
            line("hash=" + hash);
        } else if (form < 95) {
            line("Hash = " + hash);
        } else {
            line("hash  =\t" + hash);
        }
    }

    void blank() { text_.push_back('\n'); }

private:
    std::string next_hash()
    {
        // Forced hashes go first, in queue order. After them 40 percent are old hashes of the
        // character, 10 percent new ones and 50 percent unknown to the tables. The character's
        // pair list must not be empty, since its size is the bound of a draw.
        if (next_forced_ < forced_.size()) {
            return forced_[next_forced_++];
        }
        const std::uint64_t roll = random_.below(100);
        const std::vector<const HashPair*>& pairs = character_.pairs;
        if (roll < 40) {
            return std::string(pairs[random_.below(pairs.size())]->old_hash);
        }
        if (roll < 50) {
            return std::string(pairs[random_.below(pairs.size())]->new_hash);  // fixed by hand already
        }
        return random_hash(random_);
    }

    Random& random_;
    const CharacterModel& character_;
    std::string text_;
    std::vector<std::string> forced_;
    std::size_t next_forced_ = 0;
};

constexpr std::array<std::string_view, 10> part_names{"Head", "Body",  "Dress",  "Hair",   "Extra",
                                                      "Cape", "Shoes", "Gloves", "Weapon", "Face"};
constexpr std::array<std::string_view, 8> styles{"Summer", "Winter", "Casual", "Formal",
                                                 "Armor",  "Swim",   "Retro",  "Festival"};

void write_header(IniWriter& ini, Random& random, const std::string& name, const CharacterModel& character)
{
    ini.line("; " + name + " - a " + character.name + " mod");
    ini.line("; Made with the mesh tools. Ask before you share edits of this file.");
    ini.line("; ----------------------------------------------------------------------");
    ini.blank();
    ini.line("; Constants -------------------------");
    ini.blank();
    ini.line("[Constants]");
    ini.line("global persist $swapvar = 0");
    ini.line("global persist $swapkey1 = " + std::to_string(random.below(3)));
    ini.line("global $active");
    ini.line("global $creditinfo = 0");
    ini.blank();
    ini.line("[KeySwap]");
    ini.line("condition = $active == 1");
    ini.line("key = VK_DOWN");
    ini.line("type = cycle");
    // write_part has branches for 0 and 1 only, so at 2 neither of them applies.
    ini.line("$swapvar = 0,1,2");
    ini.blank();
    ini.line("[Present]");
    ini.line("post $active = 0");
    ini.line("run = CommandListCreditInfo");
    ini.blank();
    ini.line("[CommandListCreditInfo]");
    ini.line("if $creditinfo == 0 && $active == 1");
    ini.line("\tpre ResourceNotice = ResourceCreditInfo");
    ini.line("\tpre $notice_timeout = time + 5.0");
    ini.line("\t$creditinfo = 1");
    ini.line("endif");
    ini.blank();
}

void write_core_overrides(IniWriter& ini, Random& random, const std::string& name, std::size_t blend_records,
                          const CharacterModel& character)
{
    ini.line("; Overrides -------------------------");
    ini.blank();
    ini.line("[TextureOverride" + name + "Position]");
    ini.hash_line();
    ini.line("run = CommandListSkinTexture");
    ini.line("vb0 = Resource" + name + "Position");
    ini.line("$active = 1");
    ini.blank();
    ini.line("[TextureOverride" + name + "Blend]");
    ini.hash_line();
    ini.line("vb1 = Resource" + name + "Blend");
    ini.line("handling = skip");
    // The count must be the blend file's size divided by its 8-byte stride; generate_mods_tree
    // derives both from the same number.
    ini.line("draw = " + std::to_string(blend_records) + ",0");
    ini.blank();
    ini.line("[TextureOverride" + name + "Texcoord]");
    ini.hash_line();
    ini.line("vb1 = Resource" + name + "Texcoord");
    ini.blank();
    ini.line("[TextureOverride" + name + "VertexLimitRaise]");
    ini.hash_line();
    ini.blank();
    ini.line("[TextureOverride" + name + "IB]");
    ini.hash_line();
    ini.line("handling = skip");
    ini.line("drawindexed = auto");
    ini.blank();
    // Only this character gets a sixth core hash line, which also takes extra draws from the
    // generator.
    if (character.name == "Tesmor") {
        ini.line("[TextureOverride" + name + "ShapeKeys]");
        ini.hash_line();
        ini.line("$\\DREXv1\\shapekey_checksum = " + std::to_string(random.between(1000, 9999)));
        ini.blank();
    }
}

void write_part(IniWriter& ini, Random& random, const std::string& name, std::string_view part, std::size_t round)
{
    // Builds the same id as build_ini does for its parts list. The two must agree, or the
    // resources named here would have no section. The first round has no suffix.
    const std::string id = name + std::string(part) + (round == 0 ? "" : std::to_string(round));
    ini.line("[TextureOverride" + id + "]");
    ini.hash_line();
    ini.line("match_first_index = " + std::to_string(random.below(60000)));
    ini.line("ib = Resource" + id + "IB");
    ini.line("if $swapvar == 0");
    ini.line("\tps-t0 = Resource" + id + "Diffuse");
    ini.line("\tps-t1 = Resource" + id + "LightMap");
    ini.line("\tdrawindexed = auto");
    ini.line("else if $swapvar == 1");
    ini.line("\tps-t0 = Resource" + id + "DiffuseAlt");
    ini.line("\tdrawindexed = " + std::to_string(random.below(90000)) + "," + std::to_string(random.below(40000))
             + ",0");
    ini.line("endif");
    ini.blank();
    // Half of the parts get a second section, and with it one more hash line.
    if (random.chance(0.5)) {
        ini.line("; the texture that the game binds for this part");
        ini.line("[TextureOverride" + id + "Texture]");
        ini.hash_line();
        ini.line("this = Resource" + id + "Diffuse");
        ini.blank();
    }
}

// The resource sections of the buffers that every mod has.
std::string core_resources(const std::string& name)
{
    std::string out = "; Resources -------------------------\n\n";
    out += "[Resource" + name + "Position]\n";
    out += "type = Buffer\n";
    out += "stride = 40\n";
    out += "filename = Meshes/" + name + ".position.buf\n\n";
    out += "[Resource" + name + "Blend]\n";
    out += "type = Buffer\n";
    // One record is four index bytes and four weight bytes, as make_blend_buffer lays them out.
    out += "stride = 8\n";
    out += "filename = Meshes/" + name + ".blend.buf\n\n";
    out += "[Resource" + name + "Texcoord]\n";
    out += "type = Buffer\n";
    out += "stride = 20\n";
    out += "filename = Meshes/" + name + ".texcoord.buf\n\n";
    return out;
}

// The resource sections of one part, appended to `out`.
void write_part_resources(std::string& out, const std::string& id)
{
    out += "[Resource" + id + "IB]\n";
    out += "type = Buffer\n";
    out += "format = DXGI_FORMAT_R32_UINT\n";
    // generate_mods_tree writes this file for every part, but Diffuse textures for the first two
    // parts only, and no LightMap or DiffuseAlt files.
    out += "filename = Meshes/" + id + ".ib\n\n";
    out += "[Resource" + id + "Diffuse]\n";
    out += "filename = Textures/" + id + "Diffuse.dds\n\n";
    out += "[Resource" + id + "LightMap]\n";
    out += "filename = Textures/" + id + "LightMap.dds\n\n";
    out += "[Resource" + id + "DiffuseAlt]\n";
    out += "filename = Textures/" + id + "DiffuseAlt.dds\n\n";
}

constexpr std::string_view ini_footer =
    "[ResourceCreditInfo]\n"
    "type = Buffer\n"
    "data = \"Created by the mod author\"\n"
    "\n"
    "; .ini generated by the mesh tools\n";

struct IniContent {
    std::string text;
    std::vector<std::string> parts;  // part ids, for the files that the INI names
};

// Parts are added until the text reaches `approximate_bytes`; there is at
// least one.
IniContent build_ini(Random& random, const CharacterModel& character, const std::string& name,
                     std::size_t blend_records, std::size_t approximate_bytes)
{
    IniWriter ini(random, character);
    write_header(ini, random, name, character);
    write_core_overrides(ini, random, name, blend_records, character);
    IniContent content;
    const std::string resources = core_resources(name);
    std::string part_resources;
    // The size is tested after a whole part has been added, so the text can pass the target by up
    // to one part. Resource sections are gathered apart and counted too, because they must follow
    // all the overrides yet belong to the final size.
    do {
        const std::size_t i = content.parts.size();
        // The names repeat every ten parts with a rising number: part 0 is Head, part 10 is Head1,
        // and part 13 is Hair1 (13 % 10 = 3, 13 / 10 = 1).
        const std::string_view part = part_names[i % part_names.size()];
        const std::size_t round = i / part_names.size();
        write_part(ini, random, name, part, round);
        content.parts.push_back(name + std::string(part) + (round == 0 ? "" : std::to_string(round)));
        write_part_resources(part_resources, content.parts.back());
    } while (ini.text().size() + resources.size() + part_resources.size() + ini_footer.size() < approximate_bytes);
    content.text = std::move(ini.text());
    content.text += resources;
    content.text += part_resources;
    content.text += ini_footer;
    return content;
}

// Spreads sizes evenly by ratio instead of by difference, as low * (high / low)^t with t in [0,
// 1). From 4096 to 393216 the ratio is 96, so t = 0.5 gives 4096 * 9.798, about 40132, and half of
// the sizes fall below that. `low` must be above 0 for the logarithm.
std::size_t log_uniform(Random& random, std::size_t low, std::size_t high)
{
    const double t = static_cast<double>(random.next() >> 11U) * 0x1.0p-53;
    const double value = std::exp(std::log(static_cast<double>(low))
                                  + t * (std::log(static_cast<double>(high)) - std::log(static_cast<double>(low))));
    return static_cast<std::size_t>(value);
}

void write_file(const fs::path& path, const void* data, std::size_t size)
{
    // Binary mode keeps Windows from turning LF into CR LF, which would alter the buffers and the
    // chosen line breaks. An existing file is replaced.
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts as well, since buffered data may fail to reach the disk only at that point.
    if (std::fclose(file) != 0 || !written) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

void write_file(const fs::path& path, const std::string& text)
{
    write_file(path, text.data(), text.size());
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    write_file(path, bytes.data(), bytes.size());
}

// Each draw fills eight bytes, lowest first by shifting, so the byte order of the machine does not
// matter. For 12 bytes there are two draws, and the upper half of the second is dropped.
Bytes random_bytes(Random& random, std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t pos = 0; pos < size; pos += 8) {
        std::uint64_t bits = random.next();
        for (std::size_t i = pos; i < std::min(size, pos + 8); ++i) {
            bytes[i] = static_cast<std::uint8_t>(bits & 0xFFU);
            bits >>= 8U;
        }
    }
    return bytes;
}

// Expects LF line breaks only; a CR already in front of an LF would be doubled.
std::string with_crlf(const std::string& text)
{
    std::string converted;
    converted.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        if (c == '\n') {
            converted.push_back('\r');
        }
        converted.push_back(c);
    }
    return converted;
}

}  // namespace

Bytes make_blend_buffer(Random& random, std::size_t bytes)
{
    const std::size_t records = bytes / 8;
    Bytes buffer(records * 8);
    std::uint8_t* out = buffer.data();
    for (std::size_t r = 0; r < records; ++r, out += 8) {
        const std::uint64_t bits = random.next();
        for (std::size_t i = 0; i < 4; ++i) {
            // Scales 16 bits to 0 through 194 without a division: the largest input gives 65535 *
            // 195 / 65536, which rounds down to 194.
            out[i] = static_cast<std::uint8_t>((((bits >> (16U * i)) & 0xFFFFU) * 195U) >> 16U);
        }
        const auto w0 = static_cast<std::uint8_t>(128U + (bits >> 57U));  // 128 to 255
        // Each further weight takes a fraction below one of what is left, so no subtraction goes
        // below 0 and the last weight closes the sum. With w0 = 200 and a byte of 128, w1 is 55 *
        // 128 / 256 = 27; 28 remain, a byte of 64 makes w2 = 7, and the last weight is 21.
        const auto w1 = static_cast<std::uint8_t>((255U - w0) * ((bits >> 48U) & 0xFFU) / 256U);
        const auto w2 = static_cast<std::uint8_t>((255U - w0 - w1) * ((bits >> 40U) & 0xFFU) / 256U);
        out[4] = w0;
        out[5] = w1;
        out[6] = w2;
        out[7] = static_cast<std::uint8_t>(255U - w0 - w1 - w2);
    }
    return buffer;
}

std::string make_mod_ini(Random& random, const std::string& mod_name, std::size_t blend_records,
                         std::size_t approximate_bytes)
{
    return build_ini(random, pick_character(random), mod_name, blend_records, approximate_bytes).text;
}

std::string make_ini_text(std::uint64_t seed, std::size_t min_bytes)
{
    Random random(seed);
    std::string text;
    // The spare 64 KB leaves room for the last text to run past `min_bytes`, normally without
    // another allocation.
    text.reserve(min_bytes + 64 * 1024);
    for (std::size_t index = 0; text.size() < min_bytes; ++index) {
        const CharacterModel& character = pick_character(random);
        // The running index makes names unique even when character and style repeat, so sections
        // of different mods do not clash in the joined text.
        const std::string name =
            character.folder + std::string(styles[random.below(styles.size())]) + std::to_string(index);
        text += build_ini(random, character, name, random.between(500, 40000), log_uniform(random, 4000, 24000)).text;
        text.push_back('\n');
    }
    return text;
}

ModsTree generate_mods_tree(const fs::path& root, const ModsTreeOptions& options)
{
    Random random(options.seed);
    ModsTree tree;
    fs::create_directories(root);
    const auto add = [&tree](const fs::path& path, const auto& content) {
        // Writing comes first: a failure throws before the totals change, so they cover completed
        // files only.
        write_file(path, content);
        tree.bytes += content.size();
        ++tree.files;
    };
    for (std::size_t index = 0; index < options.mods; ++index) {
        const CharacterModel& character = pick_character(random);
        const std::string name =
            character.folder + std::string(styles[random.below(styles.size())]) + std::to_string(index);
        fs::path folder = root / character.folder;
        if (random.chance(0.3)) {
            folder /= character.folder + "Pack" + std::to_string(random.below(8));  // a deeper layout
        }
        folder /= name;
        fs::create_directories(folder / "Meshes");
        fs::create_directories(folder / "Textures");

        // Rounds down to whole 8-byte records, so that make_blend_buffer produces exactly this
        // many bytes and the draw count in the INI fits the file.
        const std::size_t blend_bytes = log_uniform(random, options.min_blend_bytes, options.max_blend_bytes) / 8 * 8;
        const std::size_t records = blend_bytes / 8;
        const IniContent ini = build_ini(random, character, name, records, log_uniform(random, 4000, 24000));

        GeneratedMod mod;
        mod.folder = folder;
        mod.ini_file = folder / (name + ".ini");
        mod.character = character.name;
        // Only the written copy gets CR LF; `ini.text` keeps LF for the disabled copy and the key
        // search below.
        add(mod.ini_file, random.chance(options.crlf_share) ? with_crlf(ini.text) : ini.text);
        if (random.chance(0.05)) {
            add(folder / ("DISABLED " + name + "Old.ini"), ini.text);  // skipped by the pass
        }
        add(folder / "readme.txt", std::string("Install: drop this folder into your mods folder.\n"));

        const fs::path meshes = folder / "Meshes";
        const fs::path blend_file = meshes / (name + ".blend.buf");
        add(blend_file, make_blend_buffer(random, blend_bytes));
        // The pass never opens the other buffers and the textures; they are
        // kept small so that the tree copies quickly between runs.
        add(meshes / (name + ".position.buf"), random_bytes(random, std::min<std::size_t>(records * 40, 8 * 1024)));
        add(meshes / (name + ".texcoord.buf"), random_bytes(random, std::min<std::size_t>(records * 20, 4 * 1024)));
        for (const std::string& part : ini.parts) {
            // The INI declares these as 32-bit indices, hence a multiple of four bytes.
            add(meshes / (part + ".ib"), random_bytes(random, random.between(64, 512) * 4));
        }
        for (std::size_t i = 0; i < std::min<std::size_t>(ini.parts.size(), 2); ++i) {
            Bytes texture = random_bytes(random, random.between(1024, 4096));
            // Puts the DDS magic at the front of otherwise random bytes. The smallest texture is
            // 1024 bytes, so the five characters always fit.
            std::copy_n("DDS |", 5, texture.begin());
            add(folder / "Textures" / (ini.parts[i] + "Diffuse.dds"), texture);
        }
        // The blend stage remaps a mod's buffers once for each remap key in its text.
        for (const RemapEntry& entry : remaps) {
            // Searching the LF text is enough, since the conversion adds a CR only at line ends
            // and never inside a hash. A text with two different keys lists the same file twice,
            // while a key that occurs several times counts once.
            if (ini.text.find(entry.key) != std::string::npos) {
                mod.remapped_blend_files.push_back(blend_file);
            }
        }
        tree.mods.push_back(std::move(mod));
    }
    return tree;
}

}  // namespace modfix::bench
