// The JSON grammar as a recursive-descent parser with its tree-building
// actions. Each rule answers whether it matched; a rule that fails after the
// point of no return (an opening quote, bracket or brace) sets `failed_`,
// which ends the whole parse, as an expectation failure does.

#include "services/support/json.h"

#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>

#include <locale.h>

namespace QV::Pelvar::JSON {

namespace {

// Lets value() skip the UTF-8 repair for plain ASCII strings, which cannot be invalid.
bool isAscii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; });
}

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

std::uint8_t lowerAscii(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? std::uint8_t(c + 32) : c; }

// strtod in the C locale, for the rare number from_chars does not give
// (beyond the range of a double: infinity or zero, as strtod rounds it).
double parseOutOfRange(const char* begin, const char* end)
{
    // Built once and kept; with it the decimal point is a dot whatever locale the process has set.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // The copy supplies the terminating zero that strtod needs. 1e400 gives infinity here and
    // 1e-400 gives 0.
    const std::string text(begin, end);
    return ::strtod_l(text.c_str(), nullptr, cLocale);
}

// Rules advance p_ on a match and put it back on an ordinary mismatch, so the caller can try
// another rule; once failed_ is set, the position no longer matters. Results travel through
// members: value() leaves a scalar or a closed nested container in value_, and assignment() or
// addElement() moves it into the open container.
class Grammar {
public:
    // The slot must come in empty: the first container opened fills it and becomes the root.
    Grammar(std::unique_ptr<ObjectBase>& slot, const std::uint8_t* begin, const std::uint8_t* end)
        : slot_(slot), p_(begin), end_(end)
    {
    }

    // The end check rejects trailing input: in 1 2 the value ends before the 2.
    bool document() { return value() && !failed_ && p_ == end_; }

private:
    bool expectationFailed()
    {
        failed_ = true;
        return false;
    }

    bool at(std::uint8_t c) const { return p_ != end_ && *p_ == c; }

    void blanks()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n'))
            ++p_;
    }

    // Matches `word` with the letter case of each character free.
    bool wordNoCase(std::string_view word)
    {
        if (std::size_t(end_ - p_) < word.size())
            return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (lowerAscii(p_[i]) != std::uint8_t(word[i]))
                return false;
        p_ += word.size();
        return true;
    }

    bool word(std::string_view text)
    {
        if (std::size_t(end_ - p_) < text.size() || std::string_view(reinterpret_cast<const char*>(p_), text.size()) != text)
            return false;
        p_ += text.size();
        return true;
    }

    // At the opening quote.
    bool string(std::string& out)
    {
        ++p_;
        for (;;) {
            const std::uint8_t* run = p_;
            while (p_ != end_ && *p_ != '"' && *p_ != '\\' && *p_ != '\r' && *p_ != '\n')
                ++p_;
            out.append(reinterpret_cast<const char*>(run), std::size_t(p_ - run));
            if (p_ == end_ || *p_ == '\r' || *p_ == '\n')
                return expectationFailed();
            if (*p_ == '"') {
                ++p_;
                return true;
            }
            // Only backslash-backslash and backslash-quote are escapes; any
            // other character after a backslash ends the body where no
            // closing quote stands.
            if (end_ - p_ < 2 || (p_[1] != '\\' && p_[1] != '"'))
                return expectationFailed();
            // Stepping over both characters keeps an escaped quote from ending the string. The
            // body a\"b is gathered as the run a, the quote and the run b.
            out.push_back(char(p_[1]));
            p_ += 2;
        }
    }

    // When no number stands here, p_ goes back and failed_ stays clear, since value() still has
    // true, false and null to try.
    bool number()
    {
        const std::uint8_t* const start = p_;
        bool negative = false;
        if (at('+') || at('-')) {
            negative = *p_ == '-';
            ++p_;
        }
        const std::uint8_t* const digits = p_;
        while (p_ != end_ && isDigit(*p_))
            ++p_;
        const bool whole = p_ != digits;
        if (!whole) {
            // The n may begin null instead of nan; then p_ has not moved, the checks below reset
            // it and value() tries the word.
            if (at('n') || at('N')) {
                if (wordNoCase("nan")) {
                    if (at('(')) {
                        const std::uint8_t* close = p_;
                        while (close != end_ && *close != ')')
                            ++close;
                        if (close == end_) {
                            p_ = start;
                            return false;
                        }
                        p_ = close + 1;
                    }
                    value_ = negative ? -std::numeric_limits<double>::quiet_NaN()
                                      : std::numeric_limits<double>::quiet_NaN();
                    return true;
                }
            } else if ((at('i') || at('I')) && wordNoCase("inf")) {
                // The result is not needed: on a mismatch p_ stays after inf, which is a number by
                // itself.
                wordNoCase("inity");
                value_ = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
                return true;
            }
        }
        if (at('.')) {
            ++p_;
            const std::uint8_t* const fraction = p_;
            while (p_ != end_ && isDigit(*p_))
                ++p_;
            // Digits are needed on one side of the dot: 5. and .5 pass, a dot alone does not.
            if (p_ == fraction && !whole) {
                p_ = start;
                return false;
            }
        } else if (!whole) {
            p_ = start;
            return false;
        }
        if (at('e') || at('E')) {
            // The place to return to when no digit follows: 2e+ is read as 2 with e+ left over,
            // and the document then fails.
            const std::uint8_t* const mark = p_;
            ++p_;
            if (at('+') || at('-'))
                ++p_;
            const std::uint8_t* const exponent = p_;
            while (p_ != end_ && isDigit(*p_))
                ++p_;
            // An exponent mark without digits is not part of the number.
            if (p_ == exponent)
                p_ = mark;
        }
        // from_chars takes a leading minus but no plus, so +5 is handed over as 5.
        const char* first = reinterpret_cast<const char*>(*start == '+' ? start + 1 : start);
        const char* last = reinterpret_cast<const char*>(p_);
        double parsed = 0;
        const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
        if (result.ec != std::errc() || result.ptr != last)
            parsed = parseOutOfRange(first, last);
        value_ = parsed;
        return true;
    }

    bool value()
    {
        const std::uint8_t* const start = p_;
        blanks();
        bool matched = false;
        if (at('{')) {
            matched = object();
        } else if (at('[')) {
            matched = array();
        } else if (at('"')) {
            std::string text;
            matched = string(text);
            if (matched && isAscii(text))
                value_ = std::move(text);
            else if (matched)
                value_ = GP::makeValidUTF8String(text.data(), text.size());
        } else if (number()) {
            matched = true;
        } else if (word("true")) {
            value_ = true;
            matched = true;
        } else if (word("false")) {
            value_ = false;
            matched = true;
        } else if (word("null")) {
            value_ = Null{};
            matched = true;
        }
        if (!matched) {
            // Putting back the leading blanks is what makes [ ] fail: array() then finds a blank
            // where it needs the bracket. In [] the bracket is next and matches.
            p_ = start;
            return false;
        }
        blanks();
        return true;
    }

    bool assignment()
    {
        const std::uint8_t* const start = p_;
        blanks();
        if (!at('"')) {
            p_ = start;
            return false;
        }
        std::string key;
        if (!string(key))
            return false;
        key_ = std::move(key);
        blanks();
        if (!at(':')) {
            // failed_ stays clear here, yet the parse still ends: object() finds no closing brace
            // at the restored position.
            p_ = start;
            return false;
        }
        ++p_;
        if (!value()) {
            p_ = start;
            return false;
        }
        // key_ is the right key even after a nested value: the inner members overwrote it, and
        // close() restored it. In {"a":{"b":1}} the inner object is stored under a, not b.
        if (currentObject_ != nullptr)
            currentObject_->add(key_, std::move(value_));
        return true;
    }

    bool addElement()
    {
        if (currentArray_ != nullptr)
            currentArray_->append(std::move(value_));
        return true;
    }

    // One or more items separated by commas; a comma that no item follows
    // is left where it stands.
    template <class Item>
    bool list(Item item)
    {
        if (!item())
            return false;
        for (;;) {
            if (!at(','))
                return true;
            const std::uint8_t* const comma = p_;
            ++p_;
            if (!item()) {
                // Traced for [1,]: the item after the comma fails, p_ returns to the comma, the
                // next call of list matches nothing and array() meets the comma instead of the
                // bracket.
                p_ = comma;
                return !failed_;
            }
        }
    }

    bool enter()
    {
        // Caps the recursion: 512 open containers pass, the 513th ends the parse.
        if (++depth_ > kMaxNesting)
            return expectationFailed();
        return true;
    }

    // At the opening bracket.
    bool array()
    {
        ++p_;
        if (!enter())
            return false;
        beginArray();
        // Each pass consumes at least one item, so the loop ends. A second pass is what accepts [1
        // 2], where no comma joins the items.
        while (list([this] { return value() && addElement(); })) {
        }
        if (failed_)
            return false;
        if (!at(']'))
            return expectationFailed();
        ++p_;
        endArray();
        --depth_;
        return true;
    }

    // At the opening brace.
    bool object()
    {
        ++p_;
        if (!enter())
            return false;
        beginObject();
        while (list([this] { return assignment(); })) {
        }
        if (failed_)
            return false;
        if (!at('}'))
            return expectationFailed();
        ++p_;
        endObject();
        --depth_;
        return true;
    }

    // --- Actions ---------------------------------------------------------

    void setCurrent(ObjectBase* container)
    {
        current_ = container;
        currentObject_ = dynamic_cast<Object*>(container);
        currentArray_ = currentObject_ == nullptr ? dynamic_cast<Array*>(container) : nullptr;
    }

    void beginArray()
    {
        // The root belongs to the slot and is not entered in open_; nested containers are.
        if (!slot_) {
            slot_ = std::make_unique<Array>(current_, key_);
            setCurrent(slot_.get());
            return;
        }
        auto array = std::make_shared<Array>(current_, key_);
        setCurrent(array.get());
        // current_ is a raw pointer, so open_ must own the container until close() moves it out.
        open_.push_back(std::move(array));
    }

    void endArray()
    {
        if (currentArray_ == nullptr || current_ == slot_.get())
            return;
        close();
    }

    void beginObject()
    {
        if (!slot_) {
            slot_ = std::make_unique<Object>();
            setCurrent(slot_.get());
            return;
        }
        if (current_ == nullptr)
            return; // the root has closed: nothing to attach to
        auto object = std::make_shared<Object>(current_);
        // In {"a":[{"b":1}]} both the array and the object inside it are named a, as key_ still
        // holds a when each opens.
        object->setName(key_);
        setCurrent(object.get());
        open_.push_back(std::move(object));
    }

    void endObject()
    {
        if (current_ == nullptr)
            return;
        if (current_ == slot_.get()) {
            key_ = current_->name();
            setCurrent(current_->parent());
            return;
        }
        close();
    }

    // Restores the key from the closing container's name, makes the
    // container the current value and returns to its parent.
    void close()
    {
        ObjectBase* const closing = current_;
        key_ = closing->name();
        // The parent becomes current before the rule that asked for the value adds it, so the
        // closed container lands one level up.
        setCurrent(closing->parent());
        for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
            if (it->get() != closing)
                continue;
            std::shared_ptr<ObjectBase> owned = std::move(*it);
            // base() of a reverse iterator lies one past its element, hence the step: for the last
            // of three, it.base() is index 3 and next(it).base() is index 2.
            open_.erase(std::next(it).base());
            if (auto array = std::dynamic_pointer_cast<Array>(owned))
                value_ = std::move(array);
            else
                value_ = std::static_pointer_cast<Object>(std::move(owned));
            return;
        }
    }

    std::unique_ptr<ObjectBase>& slot_;
    const std::uint8_t* p_;
    const std::uint8_t* const end_;
    // Once set it is not cleared; list(), array() and object() check it so that the failure passes
    // up.
    bool failed_ = false;
    int depth_ = 0;
    std::string key_;
    Value value_;
    ObjectBase* current_ = nullptr;
    // current_ as the kind it is, or null.
    Object* currentObject_ = nullptr;
    Array* currentArray_ = nullptr;
    // Containers opened below the root and not yet closed; a closed one is
    // owned by the value that holds it. What a failed parse leaves open is
    // freed with the grammar.
    std::vector<std::shared_ptr<ObjectBase>> open_;
};

} // namespace

bool parseBytes(std::unique_ptr<ObjectBase>& slot, const std::uint8_t* bytes, std::size_t size)
{
    slot.reset();
    // Exceptions such as a failed allocation count as a failed parse. An empty input, even with a
    // null pointer, fails because value() finds nothing to match.
    try {
        Grammar grammar(slot, bytes, bytes + size);
        return grammar.document();
    } catch (const std::exception&) {
        return false;
    }
}

bool parseBytes(std::unique_ptr<ObjectBase>& slot, const std::vector<std::uint8_t>& bytes)
{
    return parseBytes(slot, bytes.data(), bytes.size());
}

bool parseText(std::unique_ptr<ObjectBase>& slot, std::string_view text)
{
    // The text is not needed after the call, as the tree holds copies of its strings.
    return parseBytes(slot, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

} // namespace QV::Pelvar::JSON
