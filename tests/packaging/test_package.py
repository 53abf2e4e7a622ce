"""The release .deb, the files it installs, and the macOS bundle metadata.

Expects a built release configuration with its package (tests/packaging/run.sh makes both);
ZT_RELEASE_BUILD names another build folder."""

import json
import os
import plistlib
import re
import struct
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
BUILD = os.environ.get("ZT_RELEASE_BUILD", os.path.join(REPO, "build", "release"))

BUNDLE_ID = "it.zentrova.app.desktop"  # the release origin's identifier
MAIN_TITLE = "Zentrova — Analisi Tattica Video"
HICOLOR_PNGS = {"32x32": 32, "128x128": 128, "256x256": 256}


def run(*argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=120, **kw)


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        m = re.search(rf"^{name}:\w+=(.*)$", f.read(), re.M)
    return m.group(1) if m else None


def files_under(root):
    return {os.path.relpath(os.path.join(d, f), root)
            for d, _, fs in os.walk(root) for f in fs}


def expected_files(bundle_id, package="zentrova"):
    icons = {f"usr/share/icons/hicolor/{size}/apps/{bundle_id}.png" for size in HICOLOR_PNGS}
    return icons | {
        "usr/bin/zentrova",
        f"usr/share/doc/{package}/copyright",
        f"usr/share/applications/{bundle_id}.desktop",
        f"usr/share/metainfo/{bundle_id}.metainfo.xml",
        f"usr/share/icons/hicolor/scalable/apps/{bundle_id}.svg",
    }


def desktop_entry(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    assert lines[0] == "[Desktop Entry]"
    return dict(line.split("=", 1) for line in lines[1:] if "=" in line and not line.startswith("#"))


@pytest.fixture(scope="session")
def deb():
    version = cache_value(BUILD, "CMAKE_PROJECT_VERSION")
    arch = run("dpkg", "--print-architecture").stdout.strip()
    path = os.path.join(BUILD, f"zentrova_{version}_{arch}.deb")
    assert os.path.exists(path), f"{path} not built (cmake --build --preset release --target package)"
    return path


@pytest.fixture(scope="session")
def root(deb, tmp_path_factory):
    """The package unpacked into a temporary root."""
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg-deb", "-x", deb, str(root)], check=True)
    return str(root)


def field(deb, name):
    return run("dpkg-deb", "-f", deb, name).stdout.strip()


def test_control_fields(deb):
    assert field(deb, "Package") == "zentrova"
    assert field(deb, "Version") == cache_value(BUILD, "CMAKE_PROJECT_VERSION") == "0.1.5"
    assert field(deb, "Architecture") == run("dpkg", "--print-architecture").stdout.strip()
    assert field(deb, "Section") == "video"
    assert re.fullmatch(r"[^<>]+ <[^@<>\s]+@[^@<>\s]+>", field(deb, "Maintainer"))
    assert field(deb, "Conflicts") == "zentrova-dev"
    description = field(deb, "Description")
    assert "analisi tattica video" in description.splitlines()[0]
    assert len(description.splitlines()) > 1, "no long description"


def test_dependencies_are_the_runtime_libraries(deb):
    depends = [d.strip() for d in field(deb, "Depends").split(",")]
    names = {re.match(r"[a-z0-9.+-]+", d).group(0): d for d in depends}
    for needed in ("libwebkit2gtk-4.1-0", "libgtk-3-0", "libcurl4", "libglib2.0-0", "libc6", "libstdc++6"):
        assert needed in names, f"{needed} missing from Depends: {depends}"
    # Computed by dpkg-shlibdeps: minimum versions from the symbols the binary uses.
    assert re.fullmatch(r"libc6 \(>= [0-9.]+\)", names["libc6"])
    assert not [n for n in names if n.endswith("-dev")]


def test_file_list(deb):
    listing = run("dpkg-deb", "-c", deb).stdout.splitlines()
    files = {line.split()[-1].removeprefix("./") for line in listing if not line.startswith("d")}
    assert files == expected_files(BUNDLE_ID)
    binary = next(line for line in listing if line.endswith("./usr/bin/zentrova"))
    assert binary.startswith("-rwxr-xr-x root/root")


def test_cmake_install_matches_the_package(root, tmp_path):
    destdir = tmp_path / "dest"
    r = run("cmake", "--install", BUILD, "--prefix", "/usr", env={**os.environ, "DESTDIR": str(destdir)})
    assert r.returncode == 0, r.stderr
    assert files_under(destdir) == files_under(root) == expected_files(BUNDLE_ID)


def test_desktop_entry(root):
    path = os.path.join(root, f"usr/share/applications/{BUNDLE_ID}.desktop")
    r = run("desktop-file-validate", path)
    assert r.returncode == 0 and not re.search(r": (error|warning): ", r.stdout), r.stdout
    entry = desktop_entry(path)
    assert entry["Name"] == "Zentrova"
    assert entry["Icon"] == BUNDLE_ID
    assert os.access(os.path.join(root, "usr/bin", entry["Exec"].split()[0]), os.X_OK)
    assert {"AudioVideo", "Video"} <= set(entry["Categories"].rstrip(";").split(";"))
    assert entry["StartupNotify"] == "true"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


def test_icons_have_the_size_of_their_folder(root):
    for folder, size in HICOLOR_PNGS.items():
        assert png_size(os.path.join(root, f"usr/share/icons/hicolor/{folder}/apps/{BUNDLE_ID}.png")) == (size, size)
    with open(os.path.join(root, f"usr/share/icons/hicolor/scalable/apps/{BUNDLE_ID}.svg")) as f:
        assert "<svg" in f.read()


def test_metainfo(root, deb):
    path = os.path.join(root, f"usr/share/metainfo/{BUNDLE_ID}.metainfo.xml")
    r = run("appstreamcli", "validate", "--no-net", path)
    assert r.returncode == 0, r.stdout + r.stderr
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert f"<id>{BUNDLE_ID}</id>" in text
    assert f'<launchable type="desktop-id">{BUNDLE_ID}.desktop</launchable>' in text
    assert re.search(rf'<release version="{re.escape(field(deb, "Version"))}" date="\d{{4}}-\d\d-\d\d"', text)
    assert '<content_rating type="oars-1.1"' in text
    assert re.search(r"<screenshot type=\"default\">.*<image[^>]*>https://[^<]+</image>", text, re.S)


def test_info_plist():
    macos = os.path.join(BUILD, "macos")
    with open(os.path.join(macos, "Info.plist"), "rb") as f:
        plist = plistlib.load(f)
    assert plist["CFBundleIdentifier"] == BUNDLE_ID
    assert plist["CFBundleName"] == "Zentrova"
    assert plist["CFBundleShortVersionString"] == plist["CFBundleVersion"] == "0.1.5"
    assert plist["LSMinimumSystemVersion"] == "10.13"
    assert plist["NSHighResolutionCapable"] is True
    assert plist["LSApplicationCategoryType"] in ("public.app-category.sports", "public.app-category.video")
    assert plist["CFBundlePackageType"] == "APPL"
    assert os.access(os.path.join(BUILD, plist["CFBundleExecutable"]), os.X_OK)
    with open(os.path.join(macos, plist["CFBundleIconFile"]), "rb") as f, \
            open(os.path.join(REPO, "icons", "icon.icns"), "rb") as g:
        icns = f.read()
        assert icns[:4] == b"icns" and icns == g.read()


def test_other_origins_name_everything_after_their_own_identifier(tmp_path):
    """A build for another origin is the dev package, and no file keeps the release identifier."""
    build = tmp_path / "build"
    r = run("cmake", "-S", REPO, "-B", str(build), "-G", "Ninja", "-DZT_BUILD_TESTS=OFF",
            "-DZT_SERVICE_ORIGIN=https://zentrova.localhost:8443", "-DZT_STORAGE_SUFFIX=.storage.localhost")
    assert r.returncode == 0, r.stderr
    dev_id = "localhost.zentrova.desktop"
    generated = [build / "packaging" / f"{dev_id}.desktop", build / "packaging" / f"{dev_id}.metainfo.xml"]
    for path in generated:
        text = path.read_text(encoding="utf-8")
        assert dev_id in text and BUNDLE_ID not in text, path
    assert desktop_entry(generated[0])["Icon"] == dev_id
    with open(build / "macos" / "Info.plist", "rb") as f:
        assert plistlib.load(f)["CFBundleIdentifier"] == dev_id
    cpack = (build / "CPackConfig.cmake").read_text()
    assert 'set(CPACK_PACKAGE_NAME "zentrova-dev")' in cpack
    assert 'set(CPACK_DEBIAN_PACKAGE_CONFLICTS "zentrova")' in cpack
    assert "share/doc/zentrova-dev" in (build / "cmake_install.cmake").read_text()


def namespace_command():
    if os.geteuid() == 0:
        return ["unshare", "--net", "--fork", "--kill-child"]
    return ["unshare", "--user", "--map-root-user", "--net", "--fork", "--kill-child"]


def test_unpacked_program_starts_offline(root, tmp_path):
    """The unpacked program, with no network at all, shows its main window with the icon,
    the WM class that the desktop entry names, and the offline page."""
    r = subprocess.run(namespace_command() + ["/usr/bin/python3", os.path.join(HERE, "offline_run.py"),
                                              root, str(tmp_path), "60"],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    report = json.loads(r.stdout)
    assert report["isolated"], "the namespace can reach outside addresses"
    assert report["exit_code"] is None, f"program exited {report['exit_code']}: {report['stderr']}"
    mains = [w for w in report["windows"] if w["title"] == MAIN_TITLE and w["viewable"]]
    assert len(mains) == 1, report["windows"]
    main = mains[0]

    entry = desktop_entry(os.path.join(root, f"usr/share/applications/{BUNDLE_ID}.desktop"))
    assert main["wm_class"] == ["zentrova", entry["StartupWMClass"]]

    with open(os.path.join(REPO, "icons", "32x32.rgba"), "rb") as f:
        rgba = f.read()
    argb = [(a << 24) | (r_ << 16) | (g << 8) | b
            for r_, g, b, a in struct.iter_unpack("4B", rgba)]
    assert main["icon"][:2] == [32, 32] and main["icon"][2:2 + 1024] == argb, "window icon is not icons/32x32"

    look = report["look"]
    assert look and look["header_rows"] >= 20, f"no orange header bar: {look}, see {report['screenshot']}"
    assert look["navy_pixels"] > 2000, f"offline page not shown: {look}, see {report['screenshot']}"
