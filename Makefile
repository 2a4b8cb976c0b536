# Everything the project needs on a fresh Debian 12 machine, as root (or through sudo).
#   make run    install what is missing, build, start Vindrel
#   make test   install what is missing, build with warnings as errors, run every test (the
#               Windows edition under Wine too)
#   make windows  build dist/Vindrel.exe, the Windows edition (Qt for Windows is built from
#               Debian's source once, about 40 minutes on two cores, and kept in /var/cache/vindrel)

BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

# Build: compiler, CMake, Qt, X11 DPMS, Wayland protocols. Run and test: Tahoma, a virtual
# X server, a session bus and a headless sway, the real desktops that switch displays (headless Mutter
# with Xwayland, KWin) and the accessibility bus their tests press the buttons through, the tools the
# end-to-end tests watch the program with, the MinGW cross compiler with Wine for the Windows-only
# code, and for the Windows edition the posix-thread MinGW, Debian's Qt host tools and dpkg-dev to
# fetch Qt's source.
PACKAGES := build-essential cmake ninja-build pkg-config qt6-base-dev qt6-wayland libxext-dev \
            libwayland-dev libfontconfig-dev plasma-wayland-protocols qt6-translations-l10n \
            fonts-wine fonts-dejavu-core xvfb xauth xdotool x11-utils dbus sway \
            mutter xwayland kwin-wayland at-spi2-core \
            iproute2 e2fsprogs util-linux locales \
            g++-mingw-w64-x86-64-win32 wine64 \
            g++-mingw-w64-x86-64-posix qt6-base-dev-tools dpkg-dev xz-utils perl python3

.PHONY: deps configure build run test windows clean

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
		echo "Installing:" $$missing; \
		$(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends $$missing; \
	fi

configure: deps
	cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) $(EXTRA_CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) --parallel

run: build
	$(BUILD)/bin/Vindrel

windows: deps
	tools/build-windows.sh

test: EXTRA_CMAKE_FLAGS += -DVINDREL_WERROR=ON
test: build windows
	cd $(BUILD) && ctest --output-on-failure --timeout 600

clean:
	rm -rf $(BUILD) build-windows dist
