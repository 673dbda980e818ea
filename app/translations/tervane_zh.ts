<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>could_connect_widget</name>
    <message>
        <source>Input the 4g sky terminal device id number!</source>
        <translation>请输入4G天空端的设备ID号！</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>download_view</name>
    <message>
        <source>download interface</source>
        <translation>下载界面</translation>
    </message>
</context>
<context>
    <name>ip_config_widget</name>
    <message>
        <source>DEVICE</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>IP</source>
        <translation>IP</translation>
    </message>
    <message>
        <source>NETMASK</source>
        <translation>子网掩码</translation>
    </message>
    <message>
        <source>GATEWAY</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>MAC</source>
        <translation>MAC</translation>
    </message>
    <message>
        <source>OPERATE</source>
        <translation>操作</translation>
    </message>
    <message>
        <source>save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>ip search</source>
        <translation>IP搜索</translation>
    </message>
    <message>
        <source>net hardware</source>
        <translation>网卡</translation>
    </message>
    <message>
        <source>Local IP</source>
        <translation>本机IP</translation>
    </message>
    <message>
        <source>Local Netmask</source>
        <translation>本机子网掩码</translation>
    </message>
    <message>
        <source>Local Gateway</source>
        <translation>本机网关</translation>
    </message>
    <message>
        <source>refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>searching...</source>
        <translation>正在搜索...</translation>
    </message>
    <message>
        <source>search finished</source>
        <translation>搜索完成</translation>
    </message>
    <message>
        <source>saveing...</source>
        <translation>正在保存...</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>ip error</source>
        <translation>IP错误</translation>
    </message>
    <message>
        <source>netMask error</source>
        <translation>子网掩码错误</translation>
    </message>
    <message>
        <source>gateway error</source>
        <translation>网关错误</translation>
    </message>
    <message>
        <source>mac error</source>
        <translation>MAC错误</translation>
    </message>
    <message>
        <source>over time</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>save sucessful</source>
        <translation>保存成功</translation>
    </message>
    <message>
        <source>save fail</source>
        <translation>保存失败</translation>
    </message>
</context>
<context>
    <name>realtime_view</name>
    <message>
        <source>superposition</source>
        <translation>叠加</translation>
    </message>
</context>
<context>
    <name>tavrin_widget</name>
    <message>
        <source>auto connect...</source>
        <translation>自动连接...</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>tervane</name>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>joystick</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>tavrin</source>
        <translation>tavrin直连</translation>
    </message>
    <message>
        <source>4G cloud</source>
        <translation>4G云端</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Upload Config</source>
        <translation>上传配置</translation>
    </message>
</context>
<context>
    <name>tervaneClass</name>
    <message>
        <source>RUV</source>
        <translation>RUV</translation>
    </message>
    <message>
        <source>language(&amp;L)</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>english</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>中文</translation>
    </message>
</context>
</TS>
