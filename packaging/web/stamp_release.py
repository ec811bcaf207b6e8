#!/usr/bin/env python3
"""Makes an assembled site one release that cannot mix with another.

    stamp_release.py SITE VERSION ICONS

SITE is the folder tools/web.sh filled with the pages, the glue, the
programs and their pictures; VERSION is the project's version; ICONS is
the suite's icon theme folder (packaging/icons/hicolor). This adds, in
SITE:
  - icons/<program>-<size>.png, the programs' own icons (128 and 256);
  - a web app manifest for each program page (<program>.webmanifest) and
    one for the index (noise-demos.webmanifest), with relative URLs;
  - the release's mark, the first 16 hex digits of a SHA-256 over every
    file's name and bytes, as ?v=<mark> on every file a page, a manifest
    or the worker loads (the pages themselves keep their names);
  - service-worker.js, with the cache name noise-demos-<version>-<mark>
    and the list of the release's files to precache.
"""

import hashlib
import json
import os
import re
import shutil
import sys

PROGRAMS = {
    "curvelab": "Twenty control points and a curve through them, linear, cosine or cubic.",
    "cloudsky": "A cloudy sky of eight octaves of value noise, a new picture every frame.",
    "wavefield": "A field of sine waves with random phases, enlarged every frame.",
}
ICON_SIZES = (128, 256)
# The files whose URLs carry the mark where a page or a manifest names them.
MARKED = re.compile(r'((?:src|href)=")([A-Za-z0-9_./-]+\.(?:js|css|svg|webp|png|webmanifest))(")')


def manifest(name, short_name, description, start, icons, mark):
    return {
        "name": name,
        "short_name": short_name,
        "description": description,
        "id": start,
        "start_url": start,
        "scope": "./",
        "display": "standalone",
        "background_color": "#f3f4f7",
        "theme_color": "#2f3d58",
        "icons": [{"src": "icons/%s-%d.png?v=%s" % (icon, size, mark), "sizes": "%dx%d" % (size, size),
                   "type": "image/png", "purpose": "any"}
                  for icon in icons for size in ICON_SIZES],
    }


def files_of(site):
    out = []
    for folder, _, names in os.walk(site):
        for name in names:
            out.append(os.path.relpath(os.path.join(folder, name), site).replace(os.sep, "/"))
    return sorted(out)


def release_mark(site):
    digest = hashlib.sha256()
    for name in files_of(site):
        with open(os.path.join(site, name), "rb") as f:
            data = f.read()
        digest.update(b"%d:%s\0%d:" % (len(name), name.encode(), len(data)))
        digest.update(data)
    return digest.hexdigest()[:16]


def main(site, version, icons):
    os.makedirs(os.path.join(site, "icons"), exist_ok=True)
    for program in PROGRAMS:
        for size in ICON_SIZES:
            shutil.copyfile(os.path.join(icons, "%dx%d" % (size, size), "apps", program + ".png"),
                            os.path.join(site, "icons", "%s-%d.png" % (program, size)))
    # The mark covers everything but what carries it.
    mark = release_mark(site)
    manifests = {"noise-demos": manifest("Noise demos", "Noise demos",
                                         "Three small programs that show how smooth random noise is made.",
                                         "./index.html", list(PROGRAMS), mark)}
    for program, description in PROGRAMS.items():
        manifests[program] = manifest(program, program, description, "./%s.html" % program, [program], mark)
    for name, content in manifests.items():
        with open(os.path.join(site, name + ".webmanifest"), "w", encoding="utf-8") as f:
            json.dump(content, f, indent=1, ensure_ascii=False)
            f.write("\n")
    pages = [name for name in files_of(site) if name.endswith(".html")]
    for page in pages:
        path = os.path.join(site, page)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        with open(path, "w", encoding="utf-8") as f:
            f.write(MARKED.sub(lambda m: "%s%s?v=%s%s" % (m.group(1), m.group(2), mark, m.group(3)), text))
    worker = os.path.join(site, "service-worker.js")
    with open(worker, encoding="utf-8") as f:
        template = f.read()
    precache = ["./"] + pages + ["%s?v=%s" % (name, mark) for name in files_of(site)
                                 if not name.endswith(".html") and name != "service-worker.js"]
    for marker in ("@CACHE_NAME@", "@PRECACHE@"):
        if marker not in template:
            raise SystemExit("%s has no %s: is the site stamped already?" % (worker, marker))
    text = template.replace("@CACHE_NAME@", "noise-demos-%s-%s" % (version, mark))
    text = text.replace("@PRECACHE@", json.dumps(precache).replace("\\", "\\\\").replace("'", "\\'"))
    with open(worker, "w", encoding="utf-8") as f:
        f.write(text)
    print("Release %s-%s: %d files to precache" % (version, mark, len(precache)))


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
