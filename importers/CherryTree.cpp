// CherryTree: a .ctd (XML) or .ctb (SQLite: node, codebox, children) file.
// A node becomes a record: its rich text as plain text, with the codeboxes
// and tables at their places in it. Encrypted files (.ctz, .ctx) are not
// read; the preview says so.
#include "importers/Readers.h"
#include "store/Sqlite.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <vector>

namespace Import {

namespace {

// Something anchored in a node's text at a character offset.
struct Anchored {
    // Code and Table objects become fragments of their own in emitNode; an Image only gives a
    // skip, but it still takes its place in the offset count.
    enum Kind { Code, Table, Image } kind;
    // The place in the node's text where the object stands, counted as if each earlier object were
    // one character of that text.
    qint64 offset;
    QString text;
    QString syntax;
};

// One node as either format reads it; where labels the node in warnings, skips and errors.
struct Node {
    QString where;
    QString name;
    QString syntax; // "custom-colors": rich text; anything else: one text in that language
    QString tags;
    QString created; // seconds since the epoch, as text
    QString parents; // "Top/Middle", set when the node is handed on
    QString text;
    std::vector<Anchored> anchored;
};

// Turns a node into an Item and hands it to c.sink; the result is the sink's, and false stops the
// reader with *error set. For rich text, with text "abcdef", a codebox at offset 2 and a table at
// offset 5, the fragments are "ab", the code, "cd", the table and "ef".
bool emitNode(const ReadContext &c, Node &n, QString *error)
{
    Item item;
    item.where = n.where;
    item.title = n.name;
    // Tags are split at commas and blanks, with empty pieces dropped: "a, b  c" gives a, b and c.
    item.tags = n.tags.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
    if (!n.created.isEmpty()) {
        bool ok = false;
        const double s = n.created.toDouble(&ok);
        // Zero or a negative number gives no date and no warning; item.created then stays invalid
        // and the file's time is used later.
        if (ok && s > 0)
            item.created = FromEpochSeconds(s);
        // FromEpochSeconds gives an invalid time beyond the last second of year 9999, and such a
        // value is named in a warning.
        if (ok && s > 0 && !item.created.isValid())
            c.report->AddWarning(Msg("%1: 범위를 벗어난 날짜 %2 (파일의 시각을 씁니다)").arg(n.where, n.created));
        else if (!ok)
            c.report->AddWarning(Msg("%1: 잘못된 날짜 %2").arg(n.where, n.created));
    }
    // The path of ancestors has no field of its own, so it goes in as an extra key and value.
    if (!n.parents.isEmpty())
        item.extra.append({Msg("상위 노드"), n.parents});

    // A node in one language is a single fragment of its whole text in that language; its anchored
    // objects are not placed.
    if (n.syntax != QLatin1String("custom-colors")) {
        item.fragments.append({QString(), n.syntax, n.text});
    } else {
        // Each anchored object takes one character of the text's offsets.
        std::stable_sort(n.anchored.begin(), n.anchored.end(),
                         [](const Anchored &a, const Anchored &b) { return a.offset < b.offset; });
        // from is the start of the text not yet handed on; before counts the objects already met,
        // each of which took one offset.
        qsizetype from = 0;
        qint64 before = 0;
        auto addText = [&](qsizetype to) {
            const QString part = n.text.mid(from, to - from);
            // Text that is only blanks between two objects gives no fragment; other text is
            // trimmed.
            if (!part.trimmed().isEmpty())
                item.fragments.append({Msg("텍스트"), QString(), part.trimmed()});
            from = to;
        };
        for (const Anchored &a : n.anchored) {
            // The clamp keeps at between the text already handed on and the text's end, so an
            // offset that goes backwards or past the end never gives a negative length. Traced
            // with the example above: the table gives 5 - 1 = 4.
            const qsizetype at = std::clamp<qint64>(a.offset - before, from, n.text.size());
            // The count grows before the image check, so an image shifts later offsets too.
            ++before;
            if (a.kind == Anchored::Image) {
                c.report->AddSkip(Skip::Attachment, Msg("%1 (이미지)").arg(n.where));
                continue;
            }
            // The text up to the object comes first, so the note keeps the node's order.
            addText(at);
            item.fragments.append({a.kind == Anchored::Code ? Msg("코드") : Msg("표"), a.syntax, a.text});
        }
        // The text after the last object, or the whole text when the node has none.
        addText(n.text.size());
    }
    // The language of the first fragment that names one.
    for (const Fragment &f : std::as_const(item.fragments)) {
        // Rich-text fragments carry no language, so the first codebox with a real syntax names the
        // record's language.
        if (!f.language.isEmpty() && f.language != QLatin1String("plain-text")) {
            item.languageId = f.language;
            break;
        }
    }
    if (item.languageId.isEmpty())
        item.languageId = QStringLiteral("plain-text");
    // The sink takes the item by move, and the node's own fields stay with the caller.
    return c.sink(std::move(item), error);
}

// The text of the element the reader is at the start of, the text of the
// elements inside it included, read without recursion. Elements nested more
// than MaxNesting deep stop the reader with an error at that place.
QString elementText(QXmlStreamReader &x)
{
    // The text of nested elements is joined with nothing between, so bold and plain runs read as
    // one text.
    QString text;
    // The depth starts at 1 because the start tag is already read; the loop ends with the matching
    // end tag.
    int depth = 1;
    while (depth > 0 && !x.atEnd()) {
        switch (x.readNext()) {
        case QXmlStreamReader::StartElement:
            // raiseError makes atEnd true, so the loop stops and the caller finds the error with
            // hasError.
            if (++depth > MaxNesting)
                x.raiseError(Msg("요소가 %1단계 넘게 중첩되어 있습니다").arg(MaxNesting));
            break;
        case QXmlStreamReader::EndElement: --depth; break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference: text += x.text(); break;
        default: break;
        }
    }
    // On an error, this is the text read up to that point.
    return text;
}

// The rows of a table element (the reader at its start) as tab-separated
// lines.
QString readTable(QXmlStreamReader &x)
{
    // readNextStartElement returns false at the table's own end tag, which ends the loop. Other
    // elements are skipped whole.
    QStringList rows;
    while (x.readNextStartElement()) {
        if (x.name() != u"row") {
            x.skipCurrentElement();
            continue;
        }
        // Two rows with cells a, b and c give "a\tb\nc".
        QStringList cells;
        while (x.readNextStartElement()) {
            if (x.name() == u"cell")
                cells << elementText(x);
            else
                x.skipCurrentElement();
        }
        rows << cells.join(u'\t');
    }
    return rows.join(u'\n');
}

// For a .ctb the line and column count within the node's XML text, and file is the node's label.
QString xmlError(const QString &file, const QXmlStreamReader &x)
{
    return Msg("%1: XML 형식이 잘못되었습니다 (%2번째 줄 %3번째 칸: %4)")
        .arg(file)
        .arg(x.lineNumber())
        .arg(x.columnNumber())
        .arg(x.errorString());
}

// Hands on the innermost of the open nodes, its ancestors' names as its
// place, and lets go of its content.
bool emitOpen(const ReadContext &c, std::vector<Node> &open, QString *error)
{
    // open holds the node and its ancestors, top first: with open = [A, B, C], C is handed on with
    // parents "A/B".
    Node &n = open.back();
    QStringList parents;
    for (size_t i = 0; i + 1 < open.size(); ++i)
        parents << open[i].name;
    n.parents = parents.join(u'/');
    // The node stays in open until its end tag, so only its name is kept, and its content is freed
    // to keep a large tree's memory small.
    const bool ok = emitNode(c, n, error);
    n.text.clear();
    n.text.squeeze();
    n.anchored.clear();
    n.anchored.shrink_to_fit();
    n.parents.clear();
    return ok;
}

// Streams the XML. A node is handed on at the start of its first child or at its own end tag,
// whichever comes first, and emitted runs beside open to record which.
bool readCtd(const ReadContext &c, QString *error)
{
    QFile f(c.path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(c.path, f.errorString());
        return false;
    }
    // The file's size, to reckon progress in thousandths.
    const qint64 total = f.size();
    QXmlStreamReader x(&f);
    std::vector<Node> open; // the node being read and its ancestors
    std::vector<bool> emitted;
    // The first start element must be the cherrytree root; anything else stops the read.
    bool sawRoot = false;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement()) {
            const auto name = x.name();
            if (!sawRoot) {
                if (name != u"cherrytree") {
                    *error = Msg("%1: CherryTree 문서가 아닙니다 (최상위 요소 %2).").arg(c.path, name.toString());
                    return false;
                }
                sawRoot = true;
                continue;
            }
            const QXmlStreamAttributes a = x.attributes();
            if (name == u"node") {
                // The depth is checked before the push, so open never holds more than MaxNesting
                // nodes.
                if (open.size() >= size_t(MaxNesting)) {
                    *error = Msg("%1: 노드가 너무 깊게 중첩되어 있습니다 (%2번째 줄 %3번째 칸: %4단계 넘게 중첩됨)")
                                 .arg(c.path)
                                 .arg(x.lineNumber())
                                 .arg(x.columnNumber())
                                 .arg(MaxNesting);
                    return false;
                }
                // A child starts: its parent's own content is complete.
                if (!open.empty() && !emitted.back()) {
                    emitted.back() = true;
                    if (!emitOpen(c, open, error))
                        return false;
                }
                Node n;
                n.name = a.value(QLatin1String("name")).toString();
                n.syntax = a.value(QLatin1String("prog_lang")).toString();
                // A node without prog_lang holds rich text.
                if (n.syntax.isEmpty())
                    n.syntax = QStringLiteral("custom-colors");
                n.tags = a.value(QLatin1String("tags")).toString();
                n.created = a.value(QLatin1String("ts_creation")).toString();
                // The label names the line of the node's start tag.
                n.where = Msg("%1: %2번째 줄 노드 %3").arg(c.path).arg(x.lineNumber()).arg(n.name);
                open.push_back(std::move(n));
                emitted.push_back(false);
                if (c.progress && total > 0)
                    c.progress(int(x.characterOffset() * 1000 / total));
            } else if (open.empty()) {
                x.skipCurrentElement();
            } else if (emitted.back()) {
                // Content after a child node (CherryTree never writes it so):
                // its record is already made.
                c.report->AddWarning(Msg("%1: 하위 노드 뒤에 있는 %2 요소는 가져오지 않았습니다 (%3번째 줄)")
                                         .arg(open.back().where, name.toString())
                                         .arg(x.lineNumber()));
                x.skipCurrentElement();
            } else if (name == u"rich_text") {
                // Several rich_text elements are joined in order, so later offsets count through
                // all of them.
                open.back().text += elementText(x);
            } else if (name == u"codebox") {
                const qint64 offset = a.value(QLatin1String("char_offset")).toLongLong();
                const QString syntax = a.value(QLatin1String("syntax_highlighting")).toString();
                open.back().anchored.push_back({Anchored::Code, offset, elementText(x), syntax});
            } else if (name == u"table") {
                const qint64 offset = a.value(QLatin1String("char_offset")).toLongLong();
                open.back().anchored.push_back({Anchored::Table, offset, readTable(x), QString()});
            } else if (name == u"encoded_png") {
                // An encoded_png with an anchor attribute is pushed and popped at once, so it
                // leaves no place in the offset count; one without it is an image.
                const bool anchor = a.hasAttribute(QLatin1String("anchor"));
                const qint64 offset = a.value(QLatin1String("char_offset")).toLongLong();
                x.skipCurrentElement();
                open.back().anchored.push_back({anchor ? Anchored::Table : Anchored::Image, offset, QString(), {}});
                if (anchor)
                    open.back().anchored.pop_back(); // an anchor holds no content
            } else {
                x.skipCurrentElement();
            }
        } else if (x.isEndElement() && x.name() == u"node") {
            // The end tag hands on a node that had no children, then drops it from both vectors
            // together.
            if (!emitted.back() && !emitOpen(c, open, error))
                return false;
            open.pop_back();
            emitted.pop_back();
        }
    }
    // XML errors, including a nesting limit that elementText raised, stop the import here.
    if (x.hasError()) {
        *error = xmlError(c.path, x);
        return false;
    }
    // A file with no start element at all is no CherryTree document either.
    if (!sawRoot) {
        *error = Msg("%1: CherryTree 문서가 아닙니다.").arg(c.path);
        return false;
    }
    return true;
}

// The plain text of a rich-text node's XML in a .ctb.
bool richText(const QString &xml, const QString &where, QString *text, QString *error)
{
    // Reads the node's txt as XML. Only rich_text elements give text, and elementText reads each
    // of them through its own end tag.
    QXmlStreamReader x(xml);
    int depth = 0;
    while (!x.atEnd()) {
        x.readNext();
        if (x.isStartElement() && x.name() == u"rich_text") {
            *text += elementText(x);
        } else if (x.isStartElement() && ++depth > MaxNesting) {
            // Other elements are counted by depth, so deep nesting outside rich_text also stops
            // the reader.
            x.raiseError(Msg("요소가 %1단계 넘게 중첩되어 있습니다").arg(MaxNesting));
        } else if (x.isEndElement()) {
            --depth;
        }
    }
    if (x.hasError()) {
        *error = xmlError(where, x);
        return false;
    }
    return true;
}

// The node, children and codebox tables must be there with their columns; grid and image are read
// only when present.
bool readCtb(const ReadContext &c, QString *error)
{
    SqliteDb db;
    if (!OpenSourceDb(db, c.path, error))
        return false;
    if (!CheckSourceTables(db, c.path, "CherryTree",
                           {{"node", {"node_id", "name", "txt", "syntax", "tags", "is_richtxt", "ts_creation"}},
                            {"children", {"node_id", "father_id", "sequence"}},
                            {"codebox", {"node_id", "offset", "txt", "syntax"}}},
                           error))
        return false;
    const bool hasGrid = SourceTableIs(db, "grid", {"node_id", "offset", "txt"});
    const bool hasImage = SourceTableIs(db, "image", {"node_id", "offset", "anchor"});
    // Builds the error for a failed statement on the named table and returns false.
    auto failed = [&](const char *what) { return SourceDbFailed(db, c.path, "CherryTree", what, error); };

    // The tree's links, read once (a few numbers a node), then walked from
    // the top without recursion: each node once, so a loop in the links
    // ends the walk, and a node no walk reaches is named as skipped.
    struct Link {
        qint64 node;
        qint64 sequence;
    };
    // childrenOf holds the children by father id, and fatherOf the father by node id; fatherOf
    // also lists every linked node, so the ones no walk reached can be named.
    QHash<qint64, std::vector<Link>> childrenOf;
    QHash<qint64, qint64> fatherOf;
    {
        SqliteStatement links(db, QStringLiteral("SELECT node_id, father_id, sequence FROM children"));
        while (links.Next()) {
            const qint64 node = links.Int64(0);
            const qint64 father = links.Int64(1);
            // When a node appears in two rows, only its first row places it.
            if (fatherOf.contains(node))
                continue; // a second place for one node: the first counts
            fatherOf.insert(node, father);
            childrenOf[father].push_back({node, links.Int64(2)});
        }
        if (links.Failed())
            return failed("children");
    }
    // Siblings go by sequence, and those with equal sequence keep the row order.
    for (auto &list : childrenOf)
        std::stable_sort(list.begin(), list.end(),
                         [](const Link &a, const Link &b) { return a.sequence < b.sequence; });

    // Each statement is prepared once, then bound for each node and reset after use, so it can be
    // bound again.
    SqliteStatement nodes(db,
                          QStringLiteral("SELECT name, txt, syntax, tags, is_richtxt, ts_creation "
                                         "FROM node WHERE node_id=?"));
    SqliteStatement codeboxes(db, QStringLiteral("SELECT offset, txt, syntax FROM codebox WHERE node_id=?"));
    SqliteStatement tables(db, QStringLiteral("SELECT offset, txt FROM grid WHERE node_id=?"));
    SqliteStatement images(db, QStringLiteral("SELECT offset, anchor FROM image WHERE node_id=?"));
    // Only node and codebox must prepare; the grid and image statements are checked where they are
    // used.
    if (!nodes.Prepared() || !codeboxes.Prepared())
        return failed("node, codebox");

    // Text that is no UTF-8 is read with U+FFFD and said.
    Repairs repairs;
    // Each id is read at most once, so the walk ends even when the links loop.
    QSet<qint64> visited;
    // The walk: the path of names from the top, and at each level the
    // siblings still to come.
    struct Level {
        // A pointer into childrenOf, which is not changed during the walk, so it stays valid.
        const std::vector<Link> *siblings;
        size_t next;
    };
    QStringList names;
    std::vector<Level> stack;
    // An empty list for a file with no top-level nodes.
    static const std::vector<Link> none;
    // Top-level nodes have father_id 0.
    stack.push_back({childrenOf.contains(0) ? &childrenOf[0] : &none, 0});
    // Progress counts the nodes read against the linked nodes.
    const qsizetype total = fatherOf.size();
    while (!stack.empty()) {
        Level &level = stack.back();
        // When a level is done, it is popped along with the name of the node whose children it
        // held; the top level has no name.
        if (level.next >= level.siblings->size()) {
            stack.pop_back();
            if (!names.isEmpty())
                names.removeLast();
            continue;
        }
        // next moves on before any continue, so each sibling is taken once.
        const qint64 id = (*level.siblings)[level.next++].node;
        if (visited.contains(id))
            continue; // a loop back to a node already read
        visited.insert(id);
        if (c.progress && total > 0)
            c.progress(int(visited.size() * 1000 / total));
        nodes.BindInt64(1, id);
        // When there is no row, the statement is reset first so it can be bound again; a failure
        // stops the import, and a missing row is a skip.
        if (!nodes.Next()) {
            nodes.Reset();
            if (nodes.Failed())
                return failed("node");
            c.report->AddSkip(Skip::NotANote, Msg("%1: 노드 %2 (node 표에 없음)").arg(c.path).arg(id));
            continue;
        }
        Node n;
        // Text that is not UTF-8 is read with U+FFFD and counted for the single warning at the
        // end.
        n.name = repairs.Cell(nodes, 0, "node", "name", "node_id", id);
        n.parents = names.join(u'/');
        n.where = Msg("%1: 노드 %2 %3").arg(c.path).arg(id).arg(n.name);
        // Only bit 0 of is_richtxt decides.
        const bool rich = nodes.Int64(4) & 1;
        n.syntax = rich ? QStringLiteral("custom-colors") : repairs.Cell(nodes, 2, "node", "syntax", "node_id", id);
        n.tags = repairs.Cell(nodes, 3, "node", "tags", "node_id", id);
        n.created = nodes.IsNull(5) ? QString() : QString::number(nodes.Double(5), 'f', 3);
        if (rich) {
            if (!richText(repairs.Cell(nodes, 1, "node", "txt", "node_id", id), n.where, &n.text, error))
                return false;
        } else {
            n.text = repairs.Cell(nodes, 1, "node", "txt", "node_id", id);
        }
        // Reset before the next bind; the node's values are already copied out.
        nodes.Reset();
        codeboxes.BindInt64(1, id);
        while (codeboxes.Next())
            n.anchored.push_back({Anchored::Code, codeboxes.Int64(0),
                                  repairs.Cell(codeboxes, 1, "codebox", "txt", "node_id", id),
                                  repairs.Cell(codeboxes, 2, "codebox", "syntax", "node_id", id)});
        if (codeboxes.Failed())
            return failed("codebox");
        codeboxes.Reset();
        if (hasGrid && tables.Prepared()) {
            tables.BindInt64(1, id);
            while (tables.Next()) {
                // A grid's txt is the XML of one table; the first start element is its root, and
                // readTable reads its rows.
                QXmlStreamReader x(repairs.Cell(tables, 1, "grid", "txt", "node_id", id));
                QString rowsText;
                if (x.readNextStartElement())
                    rowsText = readTable(x);
                // Only the nesting limit that elementText raised stops the import; any other XML
                // error keeps the rows read so far.
                if (x.hasError() && x.error() == QXmlStreamReader::CustomError) {
                    *error = xmlError(n.where, x);
                    return false;
                }
                n.anchored.push_back({Anchored::Table, tables.Int64(0), rowsText, QString()});
            }
            if (tables.Failed())
                return failed("grid");
            tables.Reset();
        }
        if (hasImage && images.Prepared()) {
            images.BindInt64(1, id);
            while (images.Next()) {
                // A row with an empty anchor is an image; it is kept only so it gives a skip and
                // takes its offset.
                if (images.Text(1).isEmpty())
                    n.anchored.push_back({Anchored::Image, images.Int64(0), QString(), QString()});
            }
            if (images.Failed())
                return failed("image");
            images.Reset();
        }
        // A node is handed on before its children, so every record's parents are already known.
        if (!emitNode(c, n, error))
            return false;
        const auto kids = childrenOf.constFind(id);
        if (kids != childrenOf.constEnd() && !kids->empty()) {
            // The stack counts the top level, so at most MaxNesting levels are open.
            if (stack.size() >= size_t(MaxNesting)) {
                *error = Msg("%1: 노드가 너무 깊게 중첩되어 있습니다 (노드 %2: %3단계 넘게 중첩됨)")
                             .arg(c.path)
                             .arg(id)
                             .arg(MaxNesting);
                return false;
            }
            names << n.name;
            stack.push_back({&*kids, 0});
        }
    }
    // Nodes no walk from the top reaches: a loop of their own, or a father
    // that is not there.
    for (auto it = fatherOf.constBegin(); it != fatherOf.constEnd(); ++it) {
        // The nodes no walk reached are reported one by one as skipped.
        if (!visited.contains(it.key()))
            c.report->AddSkip(Skip::NotANote, Msg("%1: 노드 %2 (최상위에서 이어지지 않음)").arg(c.path).arg(it.key()));
    }
    // One warning covers every repaired value.
    repairs.Warn(c.report, c.path);
    return true;
}

} // namespace

// Encrypted files give a skip and succeed with no records; any other file goes by its first 16
// bytes.
bool ReadCherryTree(const ReadContext &c, QString *error)
{
    const QString suffix = QFileInfo(c.path).suffix().toLower();
    if (suffix == QLatin1String("ctz") || suffix == QLatin1String("ctx")) {
        c.report->AddSkip(Skip::Encrypted, c.path);
        return true;
    }
    QFile f(c.path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = Msg("%1: 파일을 읽을 수 없습니다 (%2)").arg(c.path, f.errorString());
        return false;
    }
    // The SQLite header is 16 bytes, its trailing NUL included.
    const bool sqlite = f.read(16) == QByteArrayView("SQLite format 3\0", 16);
    // Closed here because both readers open the path themselves.
    f.close();
    return sqlite ? readCtb(c, error) : readCtd(c, error);
}

} // namespace Import
