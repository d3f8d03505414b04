# The Debian package "durorido" (cpack -G DEB). Its dependencies come from
# the binaries themselves (dpkg-shlibdeps), the private library folder
# included (each database's C client among them); what the maintainer
# scripts run is declared by hand, and the ODBC drivers that reach other
# databases are suggested.
set(CPACK_PACKAGE_NAME durorido)
set(CPACK_PACKAGE_VENDOR "DURorido")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Servidor dos terminais de consulta de preço da loja")
set(CPACK_PACKAGE_CONTACT "DURorido <suporte@durorido.com.br>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "DURorido <suporte@durorido.com.br>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Atende os terminais de consulta de preço pela rede local: o cliente passa o\nproduto e o terminal mostra a descrição e o preço, lidos de um arquivo TXT\nque pode ser exportado do banco de dados da loja (PostgreSQL, MySQL /\nMariaDB, SQLite, Firebird ou ODBC). Roda como serviço ou com ícone na bandeja.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_PREFIX}/${DURORIDO_PRIVATE_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "odbc-postgresql, odbc-mariadb, tdsodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst;${PROJECT_SOURCE_DIR}/packaging/debian/prerm;${PROJECT_SOURCE_DIR}/packaging/debian/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
include(CPack)
