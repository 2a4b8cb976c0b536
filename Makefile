# Everything the project needs on a fresh Debian 12 machine, as root or as a user who may use sudo
# (asked for apt-get only: the trees are built, and the program run, as the user).
#   make run    install what is missing, build, start Vindrel
#   make test   install what is missing, build with warnings as errors, run every test (the
#               Windows edition under Wine too)
#   make windows  build dist/Vindrel.exe, the Windows edition (Qt for Windows is built from
#               Debian's source once, about 40 minutes on two cores, and kept in /var/cache/vindrel)
#   make deb    build dist/vindrel_<version>_amd64.deb, the installed program as a Debian package
#   make format  format every C++ file with the repository's .clang-format (`make test` fails on a
#               file that is off, naming it)

BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

# Each command installs only what it needs (apt-get, without recommends), on top of what `make run`
# needs.
# Build and run: compiler, CMake, Qt (with its Wayland platform and German texts), X11 DPMS, Wayland
# protocols, fontconfig, and the window's face (Wine's Tahoma, DejaVu where it is missing).
RUN_PACKAGES := build-essential cmake ninja-build pkg-config qt6-base-dev qt6-wayland libxext-dev \
                libwayland-dev libfontconfig-dev plasma-wayland-protocols qt6-translations-l10n \
                fonts-wine fonts-dejavu-core
# The Debian package: dpkg-shlibdeps for Depends (it asks `file` which files are programs).
DEB_PACKAGES := dpkg-dev file
# Formatting: the tree is formatted with Debian's clang-format, and checked by the tests.
FORMAT_PACKAGES := clang-format
# The Windows edition: the posix-thread MinGW, Debian's Qt host tools, and what fetching and
# unpacking Qt's source needs.
WINDOWS_PACKAGES := g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 qt6-base-dev-tools \
                    dpkg-dev xz-utils perl
# The tests: a virtual X server, a session bus and a headless sway, the real desktops that switch
# displays (headless Mutter with Xwayland, KWin) and the accessibility bus their tests press the
# buttons through (and pyatspi, which reads the window from it as a screen reader does), the tools
# the end-to-end tests watch the program with, strace (a save killed at
# each of its system calls), the MinGW cross compiler with Wine for the Windows-only code, OCR of
# the window (tesseract, and ImageMagick for its screenshots), the package's checkers, and Orca with
# Speech Dispatcher (the screen reader walking the window). `make test` builds the Windows edition and the package
# too, and checks the formatting, so their packages come with it.
TEST_PACKAGES := xvfb xauth xdotool x11-utils dbus sway mutter xwayland kwin-wayland at-spi2-core python3-pyatspi \
                 iproute2 e2fsprogs util-linux locales strace \
                 g++-mingw-w64-x86-64-win32 wine64 python3 tesseract-ocr tesseract-ocr-deu imagemagick \
                 lintian desktop-file-utils appstream orca speech-dispatcher \
                 $(WINDOWS_PACKAGES) $(DEB_PACKAGES) $(FORMAT_PACKAGES)

# The installed build: Debian's compiler and linker flags (hardening included), no tests.
DEB_BUILD ?= build-deb
DEB_ENV = export DEB_BUILD_MAINT_OPTIONS=hardening=+bindnow; \
          CXXFLAGS="$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
          LDFLAGS="$$(dpkg-buildflags --get LDFLAGS)"
DEB_CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DVINDREL_PACKAGED=ON \
                   -DVINDREL_TESTS=OFF

# Installs the packages of $(1) that are missing.
define install_missing
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends $$missing; \
	fi
endef

.PHONY: deps deps-run deps-test deps-windows deps-deb deps-format configure build run test windows deb \
        format clean

deps-run:
	$(call install_missing,$(RUN_PACKAGES))

deps-deb:
	$(call install_missing,$(RUN_PACKAGES) $(DEB_PACKAGES))

deps-windows:
	$(call install_missing,$(RUN_PACKAGES) $(WINDOWS_PACKAGES))

deps-format:
	$(call install_missing,$(FORMAT_PACKAGES))

deps-test:
	$(call install_missing,$(RUN_PACKAGES) $(TEST_PACKAGES))

# Everything any command needs.
deps: deps-test

configure: deps-run
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(EXTRA_CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) --parallel

run: build
	$(BUILD)/bin/Vindrel

windows: deps-windows
	tools/build-windows.sh

deb: deps-deb
	$(DEB_ENV) cmake -S . -B $(DEB_BUILD) -G Ninja $(DEB_CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) --parallel
	rm -f dist/vindrel_*.deb
	cd $(DEB_BUILD) && cpack -G DEB

test: EXTRA_CMAKE_FLAGS += -DVINDREL_WERROR=ON
test: deps-test build windows deb
	cd $(BUILD) && ctest --output-on-failure --timeout 600

format: deps-format
	tools/format.sh

clean:
	rm -rf $(BUILD) $(DEB_BUILD) build-windows dist
