/*
 * Builds the text of the two systemd units and reads it back. For writing, execLine quotes each
 * argument so systemd splits the line back into the same words. serviceUnit and timerUnit assemble
 * the units from per-interval tables: onCalendar, runTimeLimit and intervalText. For reading,
 * unitValue takes a key from a section, and parseExecLine undoes splitting, escapes and "%" or "$"
 * doubling. parseExecLine refuses any line it cannot map back to a literal argv.
 * intervalOfCalendar inverts onCalendar, and shellLine renders an argv in sh quoting for display.
 */
#include "cli/ScheduleUnits.h"
#include <QRegularExpression>

namespace vantrel::cli {

namespace {

// The first line of each unit; unitValue skips it as a "#" comment.
constexpr char kWrittenBy[] =
    "# Written by vantrel-cli schedule; vantrel-cli schedule --off removes it.\n";

// C0 control characters and DEL: written as \x escapes by quoted and refused in program paths.
bool isControl(QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; }

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// A word as systemd reads it back: bare when plain, else in double quotes.
// systemd resolves "%" specifiers in every word and reads C escapes inside
// quotes; "$" needs nothing, as the line turns variable substitution off.
QString quoted(const QString &word)
{
    // "%" is not in the plain set, so any word containing it is quoted; for example, --db stays
    // bare, while "/a b/x.db" becomes "\"/a b/x.db\"".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@+=:,./-]+$"));
    if (plain.match(word).hasMatch())
        return word;
    QString out(QLatin1Char('"'));
    for (const QChar c : word) {
        // For example, 50% is written as "50%%", which parseExecLine's undoubled turns back into
        // 50%.
        if (c == u'\\' || c == u'"')
            out += QLatin1Char('\\') + c;
        else if (c == u'%')
            out += QLatin1String("%%");
        else if (isControl(c))
            out += QLatin1String("\\x") + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        else
            out += c;
    }
    return out + QLatin1Char('"');
}

// `count` digits of `base` at the start of s; none when there are fewer.
std::optional<char32_t> digits(QStringView s, int count, int base)
{
    if (s.size() < count)
        return std::nullopt;
    char32_t value = 0;
    for (const QChar c : s.left(count)) {
        const char16_t u = c.unicode();
        const int digit = u >= u'0' && u <= u'9'   ? u - u'0'
                          : u >= u'a' && u <= u'f' ? u - u'a' + 10
                          : u >= u'A' && u <= u'F' ? u - u'A' + 10
                                                   : base;
        if (digit >= base)
            return std::nullopt;
        value = value * char32_t(base) + char32_t(digit);
    }
    return value;
}

// The escape after a backslash as systemd reads it, appended to out; the
// count of characters it spans, 0 when it is none systemd takes. A code
// above 0x7f in hexadecimal or octal is a raw byte to systemd: refused.
int unescape(QStringView s, QString &out)
{
    if (s.isEmpty())
        return 0;
    // plain and meant are parallel: the index of the escape letter in plain picks its character in
    // meant, so "s" gives a space.
    static const QString plain = QStringLiteral("abfnrtv\\\"'s");
    static const QString meant = QStringLiteral("\a\b\f\n\r\t\v\\\"' ");
    if (const qsizetype at = plain.indexOf(s[0]); at >= 0) {
        out += meant[at];
        return 1;
    }
    const char16_t kind = s[0].unicode();
    // x takes 2 hex digits, u 4 and U 8; a digit 0 to 7 starts 3 octal digits that include itself;
    // anything else counts 3 but is refused below.
    const int count = kind == u'x' ? 2 : kind == u'u' ? 4 : kind == u'U' ? 8 : 3;
    const bool octal = kind >= u'0' && kind <= u'7';
    if (!octal && count == 3)
        return 0;
    // For hexadecimal kinds the letter is skipped before the digits are read; octal reads from the
    // kind itself.
    const std::optional<char32_t> code = digits(s.mid(octal ? 0 : 1), count, octal ? 8 : 16);
    const char32_t limit = kind == u'u' || kind == u'U' ? 0x10ffff : 0x7f;
    if (!code || *code == 0 || *code > limit || (*code >= 0xd800 && *code < 0xe000))
        return 0;
    out += QString::fromUcs4(&*code, 1);
    // For example, \101 spans 3 characters and \x41 spans 3: two digits plus the letter.
    return octal ? count : count + 1;
}

// The words of an ExecStart= value, split and unquoted as systemd does;
// none when malformed or holding a second command after ";".
std::optional<QStringList> splitWords(QStringView text)
{
    QStringList words;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // True at the end of text or at a blank, so a ";" is a separator only when it stands alone as
    // a word.
    const auto endsWord = [&](qsizetype at) { return at >= n || isBlank(text[at]); };
    for (;;) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i == n)
            return words;
        // A bare ";" word, even a trailing one, makes the whole value none.
        if (text[i] == u';' && endsWord(i + 1))
            return std::nullopt;
        // "\;" standing alone is a literal ";" argument.
        if (text[i] == u'\\' && i + 1 < n && text[i + 1] == u';' && endsWord(i + 2)) {
            words << QStringLiteral(";");
            i += 2;
            continue;
        }
        QString word;
        QChar quote;
        // A word runs until an unquoted blank; quotes open and close inside it and are dropped, so
        // a"b c"d gives "ab cd".
        for (; i < n && !(quote.isNull() && isBlank(text[i])); ++i) {
            const QChar c = text[i];
            if (c == u'\\') {
                // taken excludes the backslash, which the loop's own increment then steps past.
                const int taken = unescape(text.mid(i + 1), word);
                if (!taken)
                    return std::nullopt;
                i += taken;
            } else if (quote.isNull() && (c == u'"' || c == u'\'')) {
                quote = c;
            } else if (c == quote) {
                quote = QChar();
            } else {
                word += c;
            }
        }
        // An unclosed quote makes the value malformed.
        if (!quote.isNull())
            return std::nullopt;
        words << word;
    }
}

// `marker` doubled stands for itself; what else follows it is systemd's to
// substitute (every "%x" a specifier; "${" or "$" and a name a variable).
std::optional<QString> undoubled(const QString &word, QChar marker, bool anyFollowerSubstitutes)
{
    // For example, with "%": "50%%" gives 50%, while "%h" gives none. With "$": "$$" gives $, "$1"
    // stays $1, and "$HOME" gives none.
    QString out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        out += word[i];
        if (word[i] != marker)
            continue;
        const QChar next = i + 1 < word.size() ? word[i + 1] : QChar();
        if (next == marker)
            ++i;
        else if (anyFollowerSubstitutes || next == u'{' || next == u'_' || next.isLetter())
            return std::nullopt;
    }
    return out;
}

} // namespace

std::optional<ScheduleInterval> scheduleInterval(const QString &every)
{
    if (every == QLatin1String("15min"))
        return ScheduleInterval::Quarter;
    if (every == QLatin1String("1h"))
        return ScheduleInterval::Hour;
    if (every == QLatin1String("1d"))
        return ScheduleInterval::Day;
    return std::nullopt;
}

QString intervalText(ScheduleInterval interval)
{
    switch (interval) {
    case ScheduleInterval::Quarter: return QStringLiteral("15 percenként");
    case ScheduleInterval::Hour: return QStringLiteral("óránként");
    case ScheduleInterval::Day: return QStringLiteral("naponta");
    }
    return {};
}

// intervalOfCalendar compares these exact strings, so the three must stay distinct; an equal
// schedule spelled differently, such as "*:00/15", is not recognised.
QString onCalendar(ScheduleInterval interval)
{
    switch (interval) {
    case ScheduleInterval::Quarter: return QStringLiteral("*:0/15");
    case ScheduleInterval::Hour: return QStringLiteral("hourly");
    case ScheduleInterval::Day: return QStringLiteral("daily");
    }
    return {};
}

std::optional<ScheduleInterval> intervalOfCalendar(const QString &value)
{
    for (const ScheduleInterval i :
         {ScheduleInterval::Quarter, ScheduleInterval::Hour, ScheduleInterval::Day})
        if (value == onCalendar(i))
            return i;
    return std::nullopt;
}

// The path is written into ExecStart; these characters are refused outright, while others such as
// spaces are only quoted.
QString executableProblem(const QString &program)
{
    for (const QChar c : program)
        if (c == u'"' || c == u'\'' || c == u'\\' || isControl(c))
            return QStringLiteral("a systemd nem indít olyan programot, amelynek útvonalában "
                                  "idézőjel, fordított perjel vagy vezérlőkarakter van");
    return {};
}

// For example, {"/usr/bin/x", "download", "--all"} gives ":/usr/bin/x download --all".
QString execLine(const QStringList &argv)
{
    // ":" turns off systemd's "$VARIABLE" substitution, so "$" stays as it is.
    QStringList words;
    for (const QString &word : argv)
        words << quoted(word);
    return QLatin1Char(':') + words.join(QLatin1Char(' '));
}

std::optional<QStringList> parseExecLine(const QString &value)
{
    std::optional<QStringList> words = splitWords(value);
    if (!words || words->isEmpty())
        return std::nullopt;
    // What precedes the path: ":" keeps "$" as it is; "@" passes the next
    // word as the program's name, which is not what was written here.
    QString &program = words->first();
    // The index of the first character that is not a prefix character; for example, ":/usr/bin/x"
    // gives 1, and a word made only of prefixes gives -1 and is refused.
    const qsizetype prefixes = program.indexOf(QRegularExpression(QStringLiteral("[^-@:+!]")));
    const QStringView prefix = QStringView(program).left(prefixes < 0 ? program.size() : prefixes);
    if (prefixes < 0 || prefix.contains(u'@'))
        return std::nullopt;
    // Without ":", systemd substitutes "$" names, so doubled "$" is undone as well and an
    // unresolved variable is refused.
    const bool variables = !prefix.contains(u':');
    program.remove(0, prefixes);
    for (QString &word : *words) {
        // "%" doubling is undone first, in every word, since systemd resolves specifiers whatever
        // the prefix.
        std::optional<QString> resolved = undoubled(word, u'%', true);
        if (resolved && variables)
            resolved = undoubled(*resolved, u'$', false);
        if (!resolved)
            return std::nullopt;
        word = *resolved;
    }
    return words;
}

// Each limit stays below its interval: 13min under 15min, 58min under 1h, and 23h 58min under 1d.
QString runTimeLimit(ScheduleInterval interval)
{
    switch (interval) {
    case ScheduleInterval::Quarter: return QStringLiteral("13min");
    case ScheduleInterval::Hour: return QStringLiteral("58min");
    case ScheduleInterval::Day: return QStringLiteral("23h 58min");
    }
    return {};
}

// 900, 3600 or 86400 seconds.
qint64 intervalSeconds(ScheduleInterval interval)
{
    switch (interval) {
    case ScheduleInterval::Quarter: return 15 * 60;
    case ScheduleInterval::Hour: return 3600;
    case ScheduleInterval::Day: return 86400;
    }
    return 0;
}

// ExecStopPost is added only when afterRun has words; its "-" prefix is the one notifyLine strips
// when reading it back.
QString serviceUnit(const QStringList &argv, ScheduleInterval interval, const QStringList &afterRun)
{
    return QLatin1String(kWrittenBy)
           + QStringLiteral("[Unit]\n"
                            "Description=Vantrel: minden kapcsolat letöltése\n"
                            "\n"
                            "[Service]\n"
                            "Type=oneshot\n"
                            "# Charts are drawn without a screen, also after the session that\n"
                            "# gave this manager a display has ended.\n"
                            "Environment=QT_QPA_PLATFORM=offscreen\n"
                            "# A run that never ends would hold every later one behind it: a\n"
                            "# one-shot run's limit is its start timeout. Stopped at the limit,\n"
                            "# it ends what it downloads and removes what it staged; the next\n"
                            "# run fetches what it left.\n"
                            "TimeoutStartSec=")
           + runTimeLimit(interval)
           + QStringLiteral("\n"
                            "TimeoutStopSec=1min\n"
                            "ExecStart=")
           + execLine(argv) + QLatin1Char('\n')
           + (afterRun.isEmpty()
                  ? QString()
                  : QStringLiteral("# Tells a change of the devices' state; runs after a failed\n"
                                   "# run too, and its own failure does not fail the unit.\n"
                                   "ExecStopPost=-")
                        + execLine(afterRun) + QLatin1Char('\n'));
}

// WantedBy=timers.target is what puts the enable link in the timers.target.wants folder that
// wantsLink names.
QString timerUnit(ScheduleInterval interval)
{
    return QLatin1String(kWrittenBy)
           + QStringLiteral("[Unit]\n"
                            "Description=Vantrel: minden kapcsolat letöltése, ")
           + intervalText(interval)
           + QStringLiteral("\n"
                            "\n"
                            "[Timer]\n"
                            "OnCalendar=")
           + onCalendar(interval)
           + QStringLiteral("\n"
                            "# A run missed while the computer was off comes when it starts.\n"
                            "Persistent=true\n"
                            "\n"
                            "[Install]\n"
                            "WantedBy=timers.target\n");
}

// Comment lines are skipped, and lines ending in a backslash are joined with a space. A "[name]"
// line sets the section, and the last matching assignment wins. An absent key gives none; "Key="
// gives an empty string.
std::optional<QString> unitValue(const QString &unitText, const QString &section,
                                 const QString &key)
{
    std::optional<QString> value;
    QString current, pending;
    for (const QString &raw : unitText.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'#') || line.startsWith(u';'))
            continue;
        if (line.endsWith(u'\\')) {
            pending += line.chopped(1) + QLatin1Char(' ');
            continue;
        }
        const QString whole = pending + line;
        pending.clear();
        if (whole.startsWith(u'[') && whole.endsWith(u']')) {
            current = whole.mid(1, whole.size() - 2);
            continue;
        }
        const qsizetype equals = whole.indexOf(u'=');
        // The key is trimmed, so "ExecStart = x" matches ExecStart with the value x.
        if (current == section && equals > 0 && whole.left(equals).trimmed() == key)
            value = whole.mid(equals + 1).trimmed();
    }
    return value;
}

// Words outside the plain set are put in single quotes, with each ' written as '\''; for example,
// it's becomes 'it'\''s'. Unlike quoted, "%" counts as plain here.
QString shellLine(const QStringList &argv)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_@%+=:,./-]+$"));
    QStringList words;
    for (const QString &word : argv) {
        if (plain.match(word).hasMatch())
            words << word;
        else
            words << QLatin1Char('\'') + QString(word).replace(u'\'', QLatin1String("'\\''"))
                         + QLatin1Char('\'');
    }
    return words.join(QLatin1Char(' '));
}

} // namespace vantrel::cli
