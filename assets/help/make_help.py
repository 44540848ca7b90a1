#!/usr/bin/env python3
"""Makes the program's help folder from the user's guide.

    make_help.py --guide docs/guide.md --out FOLDER

FOLDER/index.html is the guide as one HTML page, its sections listed at the top; the pictures
the guide shows are copied beside it under the same relative names (guide/*.png). The program
opens FOLDER/index.html in the desktop's browser for Help and F1 (the help folder
"authorstudio2" beside the program stands for its help file).

The guide is written in a small part of Markdown, and that part is what is read here:
headings (#, ##, ###), paragraphs, numbered and bulleted lists whose items continue on lines
indented under them (paragraphs and pictures inside an item), tables of | cells | with a
|---| rule under the heading row, pictures ![text](file), links [text](target), `code`,
**strong** and *emphasis*. Anything else is kept as the text of a paragraph.
"""

import argparse
import html
import os
import re
import shutil
import sys

IMAGE = re.compile(r"^!\[([^\]]*)\]\(([^)\s]+)\)$")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
ITEM = re.compile(r"^(\s*)(?:([-*+])|(\d+)[.)])\s+(.*)$")
RULE_CELL = re.compile(r"^:?-{3,}:?$")

STYLE = """
body { font-family: sans-serif; max-width: 60em; margin: 1em auto; padding: 0 1em; line-height: 1.5; }
h1, h2, h3 { line-height: 1.2; }
img { max-width: 100%; border: 1px solid #ccc; }
table { border-collapse: collapse; }
th, td { border: 1px solid #ccc; padding: 0.2em 0.5em; text-align: left; vertical-align: top; }
code { background: #f2f2f2; padding: 0 0.2em; }
nav { border: 1px solid #ddd; padding: 0.5em 1em; background: #fafafa; }
"""


def inline(text):
    """The HTML of a line's inline marks; everything else is escaped."""
    out = []
    pos = 0
    # Code spans first: nothing inside them is a mark.
    for m in re.finditer(r"`([^`]+)`", text):
        out.append(marks(text[pos:m.start()]))
        out.append("<code>" + html.escape(m.group(1)) + "</code>")
        pos = m.end()
    out.append(marks(text[pos:]))
    return "".join(out)


def marks(text):
    text = html.escape(text, quote=False)
    text = re.sub(r"!\[([^\]]*)\]\(([^)\s]+)\)",
                  lambda m: '<img src="%s" alt="%s">' % (html.escape(m.group(2)), m.group(1)), text)
    text = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", lambda m: link(m.group(1), m.group(2)), text)
    text = re.sub(r"\*\*(.+?)\*\*", r"<strong>\1</strong>", text)
    text = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"<em>\1</em>", text)
    return text


def link(label, target):
    # Another file of the checkout is not beside the help: its name is kept as text.
    if not re.match(r"^(https?:|mailto:|#)", target):
        return label
    return '<a href="%s">%s</a>' % (html.escape(target), label)


def slug(text, used):
    base = re.sub(r"[^\w]+", "-", text.lower(), flags=re.UNICODE).strip("-") or "section"
    name, n = base, 2
    while name in used:
        name, n = "%s-%d" % (base, n), n + 1
    used.add(name)
    return name


def cells(line):
    line = line.strip()
    if line.startswith("|"):
        line = line[1:]
    if line.endswith("|"):
        line = line[:-1]
    return [c.strip() for c in line.split("|")]


class Converter:
    def __init__(self):
        self.used = set()
        self.sections = []  # (level, id, html text)
        self.pictures = []

    def blocks(self, lines):
        """The HTML of a run of lines at one indentation."""
        out = []
        i = 0
        while i < len(lines):
            line = lines[i]
            if not line.strip():
                i += 1
                continue
            heading = HEADING.match(line)
            if heading:
                level = len(heading.group(1))
                text = inline(heading.group(2))
                ident = slug(heading.group(2), self.used)
                self.sections.append((level, ident, text))
                out.append('<h%d id="%s">%s</h%d>' % (level, ident, text, level))
                i += 1
                continue
            image = IMAGE.match(line.strip())
            if image:
                self.pictures.append(image.group(2))
                out.append('<p><img src="%s" alt="%s"></p>' % (html.escape(image.group(2)),
                                                                html.escape(image.group(1))))
                i += 1
                continue
            if line.lstrip().startswith("|") and i + 1 < len(lines) and \
                    all(RULE_CELL.match(c) for c in cells(lines[i + 1]) if c):
                i = self.table(lines, i, out)
                continue
            if ITEM.match(line):
                i = self.items(lines, i, out)
                continue
            # A paragraph: up to a blank line or the start of another block.
            text = [line.strip()]
            i += 1
            while i < len(lines) and lines[i].strip() and not HEADING.match(lines[i]) and \
                    not ITEM.match(lines[i]) and not IMAGE.match(lines[i].strip()) and \
                    not lines[i].lstrip().startswith("|"):
                text.append(lines[i].strip())
                i += 1
            out.append("<p>%s</p>" % inline(" ".join(text)))
        return "\n".join(out)

    def table(self, lines, i, out):
        head = cells(lines[i])
        rows = []
        i += 2
        while i < len(lines) and lines[i].lstrip().startswith("|"):
            rows.append(cells(lines[i]))
            i += 1
        out.append("<table>")
        out.append("<tr>" + "".join("<th>%s</th>" % inline(c) for c in head) + "</tr>")
        for row in rows:
            for c in row:
                m = IMAGE.match(c)
                if m:
                    self.pictures.append(m.group(2))
            out.append("<tr>" + "".join("<td>%s</td>" % inline(c) for c in row) + "</tr>")
        out.append("</table>")
        return i

    def items(self, lines, i, out):
        first = ITEM.match(lines[i])
        indent = len(first.group(1))
        ordered = first.group(3) is not None
        tag = "ol" if ordered else "ul"
        start = int(first.group(3)) if ordered else 1
        out.append("<%s%s>" % (tag, ' start="%d"' % start if ordered and start != 1 else ""))
        while i < len(lines):
            m = ITEM.match(lines[i])
            if not m or len(m.group(1)) != indent or (m.group(3) is not None) != ordered:
                break
            # The item's own lines: its first, then every following line that is blank or
            # indented deeper than its marker, up to the next item or block at this level.
            body_indent = len(lines[i]) - len(m.group(4))
            body = [m.group(4)]
            i += 1
            while i < len(lines):
                line = lines[i]
                if not line.strip():
                    body.append("")
                    i += 1
                    continue
                lead = len(line) - len(line.lstrip())
                if lead <= indent:
                    break
                body.append(line[min(lead, body_indent):])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            # A blank line that the next item line follows at this level closed the item; a
            # blank line is not needed between items.
            content = self.blocks(body)
            if content.startswith("<p>") and content.count("<p>") == 1 and "\n" not in content:
                content = content[3:-4]
            out.append("<li>%s</li>" % content)
            # Blank lines between items of one list.
            j = i
            while j < len(lines) and not lines[j].strip():
                j += 1
            n = ITEM.match(lines[j]) if j < len(lines) else None
            if n and len(n.group(1)) == indent and (n.group(3) is not None) == ordered:
                i = j
        out.append("</%s>" % tag)
        return i

    def page(self, text):
        body = self.blocks(text.splitlines())
        title = next((re.sub(r"<[^>]+>", "", t) for level, _, t in self.sections if level == 1), "Help")
        contents = ["<nav><ul>"]
        for level, ident, text in self.sections:
            if level == 2:
                contents.append('<li><a href="#%s">%s</a></li>' % (ident, re.sub(r"<[^>]+>", "", text)))
        contents.append("</ul></nav>")
        # The section list goes after the guide's first heading and its opening paragraphs.
        cut = body.find("<h2")
        if cut < 0:
            cut = len(body)
        return ("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%s</title>\n"
                "<style>%s</style>\n</head>\n<body>\n%s\n%s\n%s\n</body>\n</html>\n"
                % (html.escape(title), STYLE, body[:cut], "\n".join(contents), body[cut:]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--guide", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    with open(args.guide, encoding="utf-8") as f:
        text = f.read()
    converter = Converter()
    page = converter.page(text)
    os.makedirs(args.out, exist_ok=True)
    source = os.path.dirname(os.path.abspath(args.guide))
    missing = []
    for picture in converter.pictures:
        if re.match(r"^[a-z]+:", picture) or os.path.isabs(picture) or ".." in picture.split("/"):
            continue
        src = os.path.join(source, picture)
        if not os.path.isfile(src):
            missing.append(picture)
            continue
        dst = os.path.join(args.out, picture)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copyfile(src, dst)
    if missing:
        print("make_help.py: pictures the guide shows are missing: " + ", ".join(missing), file=sys.stderr)
        return 1
    # Written last and whole: a build stopped half-way leaves no page that looks finished.
    tmp = os.path.join(args.out, "index.html.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(tmp, os.path.join(args.out, "index.html"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
