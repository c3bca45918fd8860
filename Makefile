.PHONY: deps build run test bench release install uninstall
deps:
	scripts/install-deps
build:
	scripts/build
run:
	scripts/run
test:
	scripts/test
bench:
	scripts/bench
release:
	scripts/release
install:
	scripts/install
uninstall:
	scripts/install --uninstall
