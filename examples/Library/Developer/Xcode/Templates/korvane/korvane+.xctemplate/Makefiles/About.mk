# About.mk of the installed template: the release it provides.
KORVANE_RELEASE = 4.1.0
KORVANE_EDITION = korvane edition
KORVANE_DATE = Nov 02, 2026
KORVANE_MESSAGE = Boards for the winter
